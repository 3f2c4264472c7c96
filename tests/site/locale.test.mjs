// The page in each engine started from a shell with no locale at all, as a fresh Debian
// container's root shell is: a photo whose name is not ASCII, dropped on the page, is still
// read and named as it is. The browsers must get a locale of their own (site/tools/locale.mjs):
// under the POSIX one Chromium never delivers such a file and the page waits for it forever.
//
// Alone: bash scripts/site-test tests/site/locale.test.mjs (TB_SITE_DIR, TB_PHOTO_SAMPLES as
// in site.test.mjs).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFile, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../site/tools/serve.mjs';
import { launchChromium } from '../../site/tools/browser.mjs';
import { kEngines } from '../../site/tools/webdriver.mjs';
import { dropFiles, kTestLimit, lastItem, readExpected } from './harness.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const siteDir = process.env.TB_SITE_DIR ?? join(repo, 'build/site-tests/site');
const samplesDir = process.env.TB_PHOTO_SAMPLES ?? join(repo, 'tests/photo/samples');

// This process's environment as a newcomer's: no LANG, no LANGUAGE, no LC_*.
for (const name of Object.keys(process.env)) {
  if (name === 'LANG' || name === 'LANGUAGE' || name.startsWith('LC_')) delete process.env[name];
}

// Playwright's Chromium wears the same small page as the other engines.
const chromium = async () => {
  const browser = await launchChromium();
  return { newPage: () => browser.newPage(), close: () => browser.close() };
};
const kLaunch = { chromium, firefox: kEngines.firefox.launch, webkit: kEngines.webkit.launch };

// Names in Latin with accents, in Japanese, with a symbol and with a sign outside the BMP.
const kNames = ['café Ålesund.jpg', '写真 1.jpg', '✓ test 📷.jpg'];

let server, url, dir;
const sample = () => readExpected(samplesDir).find((s) => s.count !== 'none' && /\.jpe?g$/i.test(s.file));

before(async () => {
  if (!process.env.TB_SITE_DIR) execFileSync('bash', [join(repo, 'scripts/site'), '--build', siteDir], { stdio: ['ignore', 'inherit', 'inherit'] });
  ({ server, url } = await serve(siteDir, 0));
  dir = await mkdtemp(join(tmpdir(), 'tallybrook-locale-'));
  for (const name of kNames) await copyFile(join(samplesDir, sample().file), join(dir, name));
}, kTestLimit);

after(async () => {
  server?.close();
  if (dir) await rm(dir, { recursive: true, force: true });
}, kTestLimit);

for (const [engine, launch] of Object.entries(kLaunch)) {
  describe(`with no locale, in ${engine}`, { concurrency: false, ...kTestLimit }, () => {
    let browser;
    before(async () => { browser = await launch(); }, kTestLimit);
    after(async () => { await browser?.close(); }, kTestLimit);

    test('photos whose names are not ASCII are read and named as they are', async () => {
      const page = await browser.newPage();
      await page.goto(url);
      for (let i = 0; !(await page.evaluate(() => document.documentElement.dataset.ready ?? null)); i++) {
        assert.ok(i < 600, 'the page did not get ready');
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      for (const name of kNames) {
        await dropFiles(page, [join(dir, name)]);
        const item = await lastItem(page);
        const shown = await page.evaluate(() => document.querySelector('#photo-list li:last-child .file-name').textContent);
        assert.deepEqual({ shown, state: item.state, count: item.count }, { shown: name, state: 'count', count: sample().count });
      }
      await page.close();
    });
  });
}
