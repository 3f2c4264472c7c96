// The page beside a count and without one, and a card's worth of photos at once, in Debian's
// Chromium: the maker's rating in the photo list and in the reading view, the next step for
// every kind of answer without a count, a thousand photos with one summary per camera and one
// announcement, and Clear stopping every pending read. Writes the thousand photos' figures to
// build/site-tests/photos-batch.md.
//
// Alone: bash scripts/site-test tests/site/photos-batch.test.mjs (TB_SITE_DIR names a site already
// built; without, it is built into build/site-tests/batch-site).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { copyFile, link, mkdir, mkdtemp, rm, writeFile } from 'node:fs/promises';
import { loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../site/tools/serve.mjs';
import { gotoReady, launchChromium } from '../../site/tools/browser.mjs';
import { kTestLimit, readExpected, readingLink } from './harness.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const out = join(repo, 'build/site-tests');
const siteDir = process.env.TB_SITE_DIR ?? join(out, 'batch-site');
const samplesDir = join(repo, 'tests/photo/samples');
const kThousand = 1000;

let browser, server, url, work;
const samples = () => readExpected(samplesDir);

before(async () => {
  if (!process.env.TB_SITE_DIR) execFileSync('bash', [join(repo, 'scripts/site'), '--build', siteDir], { stdio: ['ignore', 'inherit', 'inherit'] });
  await mkdir(out, { recursive: true });
  ({ server, url } = await serve(siteDir, 0));
  browser = await launchChromium();
  work = await mkdtemp(join(tmpdir(), 'tallybrook-batch-'));
}, kTestLimit);

after(async () => {
  await browser?.close();
  server?.close();
  if (work) await rm(work, { recursive: true, force: true });
}, kTestLimit);

async function newPage() {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  const page = await context.newPage();
  page.on('filechooser', () => {}); // playwright takes over file pickers from now on
  return page;
}

// Drops files on the drop area (a drop event carrying real files from disk) without waiting.
async function drop(page, paths) {
  const input = await page.evaluateHandle(() => Object.assign(document.createElement('input'), { type: 'file', multiple: true }));
  await input.setInputFiles(paths);
  await page.evaluate((element) => {
    const transfer = new DataTransfer();
    for (const file of element.files) transfer.items.add(file);
    document.getElementById('drop-area').dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
  }, input);
}

const answered = (page) => page.evaluate(() => document.querySelectorAll('#photo-list li:not([data-state="reading"])').length);

async function dropAndWait(page, paths) {
  const before = await answered(page);
  await drop(page, paths);
  await page.waitForFunction((n) => document.querySelectorAll('#photo-list li:not([data-state="reading"])').length >= n, before + paths.length);
}

// Every item of the photo list: state, count, the rating's sentences, and its whole text.
const items = (page) => page.$$eval('#photo-list li', (lis) => lis.map((li) => ({
  state: li.dataset.state, count: li.dataset.count ?? null, text: li.innerText,
  rating: [...li.querySelectorAll('.rating')].map((p) => p.textContent),
})));

// A sample with its model string replaced by another of the same length (NUL-padded), everywhere
// it stands, so the reader sees that model with the sample's counts.
async function withModel(sample, from, to) {
  const bytes = readFileSync(join(samplesDir, sample));
  const padded = Buffer.concat([Buffer.from(to, 'latin1'), Buffer.alloc(from.length - to.length)]);
  let at = bytes.indexOf(from, 0, 'latin1');
  assert.ok(at >= 0, `${from} in ${sample}`);
  for (; at >= 0; at = bytes.indexOf(from, at + 1, 'latin1')) padded.copy(bytes, at);
  const path = join(work, `${to.replace(/\W+/g, '_')}-${sample}`);
  await writeFile(path, bytes);
  return path;
}

describe('the page beside a count, without one, and for a card of photos', { concurrency: false, ...kTestLimit }, () => {
  test('the maker\'s rating beside a count in the photo list', async () => {
    const cases = [
      // [name, file, sentences in order (none: no rating shown)]
      ['a row and a mechanical count', () => join(samplesDir, 'nikon_d850_exif.jpg'),
        [/^Nikon rates the NIKON D850's shutter for 200,000 actuations\.$/, /^The mechanical count, 3,487, is 2% of that\.$/, /test figure, not a guarantee or a limit/]],
      ['a row, no mechanical count', () => join(samplesDir, 'nikon_d300_jpeg.jpg'),
        [/^Nikon rates the NIKON D300's shutter for 150,000 actuations\.$/, /may include releases of the electronic shutter/, /test figure/]],
      ['no mechanical shutter', () => withModel('nikon_d850_exif.jpg', 'NIKON D850', 'NIKON Z 9'),
        [/^The NIKON Z 9 has no mechanical shutter, so there is no shutter rating to set this count against\.$/]],
      ['another row with the same counts', () => withModel('nikon_d850_exif.jpg', 'NIKON D850', 'NIKON D810'),
        [/^Nikon rates the NIKON D810's shutter for 200,000 actuations\.$/, /3,487, is 2%/, /test figure/]],
      ['no row, and no sibling\'s figure', () => withModel('nikon_d850_exif.jpg', 'NIKON D850', 'NIKON D851'), []],
      ['a brand without rows', () => join(samplesDir, 'sony_ilce-1_heif.hif'), []],
    ];
    const page = await newPage();
    await gotoReady(page, url);
    for (const [name, file, expected] of cases) {
      await dropAndWait(page, [await file()]);
      const item = (await items(page)).at(-1);
      assert.equal(item.state, 'count', `${name}: ${item.text}`);
      assert.equal(item.rating.length, expected.length, `${name}: ${item.rating.join(' | ')}`);
      expected.forEach((pattern, i) => assert.match(item.rating[i], pattern, name));
      if (!expected.length) assert.doesNotMatch(item.text, /rates|rating/, name);
    }
    await page.context().close();
  });

  test('the rating in the reading view, for the model in the link', async () => {
    const reading = { v: 1, make: 'Canon Inc.', count: 12345, firmware: '1.0.0', serial: '', source: 'Canon USB 0xD1AC' };
    const cases = [
      ['Canon EOS 5D Mark III', [/^Canon rates the Canon EOS 5D Mark III's shutter for 150,000 actuations \(as reported by trustedreviews\.com\)\.$/,
        /may include releases of the electronic shutter/, /test figure/]],
      ['Canon EOS-1D X', [/400,000 actuations/, /electronic/, /test figure/]],
      ['Canon EOS 80D', []],
      ['Canon EOS 5D Mark IV', []], // a sibling's figure is never borrowed
      ['', []],
    ];
    const page = await newPage();
    for (const [model, expected] of cases) {
      await gotoReady(page, url + readingLink({ ...reading, model }));
      if (expected.length) await page.waitForFunction(() => document.querySelector('#reading-rating p'));
      else await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 200)));
      const lines = await page.$$eval('#reading-rating p', (ps) => ps.map((p) => p.textContent));
      assert.equal(lines.length, expected.length, `${model}: ${lines.join(' | ')}`);
      expected.forEach((pattern, i) => assert.match(lines[i], pattern, model));
      assert.equal(await page.textContent('#reading-count'), '12,345');
    }
    await page.context().close();
  });

  test('every answer without a count says what to do next', async () => {
    await writeFile(join(work, 'notes.txt'), 'not a photo\n');
    await writeFile(join(work, 'cut.jpg'), readFileSync(join(samplesDir, 'nikon_d70_jpeg.jpg')).subarray(0, 200));
    const usb = /read it over USB with Tallybrook for Windows, or on a Mac, Linux, a Chromebook or Android, read it over USB from this page in Chrome or Edge\./;
    const fujifilmUsb = /No Fujifilm camera seen so far reports its count over USB, but a reading will tell[^]*read it over USB from this page in Chrome or Edge\./;
    const cases = [
      ['a Canon body', join(samplesDir, 'canon_eos-1300d_jpeg.jpg'), usb],
      // The 350D never sends its counter over USB: not sent there.
      ['a Canon raw', join(samplesDir, 'canon_eos-350d_cr2.cr2'),
        /Canon does not report the count of this model over USB\. A Canon service centre may be able to read it/],
      ['a Fujifilm body whose photo holds no usable count', join(samplesDir, 'fujifilm_x-t3_jpeg-sanitised.jpg'), fujifilmUsb],
      ['a maker note dropped by software', join(samplesDir, 'nikon_d5000_jpeg-edited.jpg'), /Try a photo straight from the camera's card\./],
      ['Olympus', join(samplesDir, 'olympus_e-m10_jpeg.jpg'), /No way is known to read this camera's shutter count, neither from its photos nor over USB\./],
      ['Panasonic', join(samplesDir, 'panasonic_dmc-lx3_rw2.rw2'), /No way is known/],
      ['not a photo', join(work, 'notes.txt'), /Try a photo straight from the camera's card\./],
      ['cut short', join(work, 'cut.jpg'), /Try the complete file\./],
    ];
    const page = await newPage();
    await gotoReady(page, url);
    for (const [name, file, next] of cases) {
      await dropAndWait(page, [file]);
      const item = (await items(page)).at(-1);
      assert.equal(item.state, 'none', `${name}: ${item.text}`);
      assert.match(item.text, next, name);
      if (next !== usb && next !== fujifilmUsb) assert.doesNotMatch(item.text, /USB from this page/, name);
    }
    await page.context().close();
  });

  test('a thousand photos: one summary per camera first, one announcement, and the figures', { timeout: 300000 }, async () => {
    // A card's worth: the samples over and over (hard links, so the disk holds each once).
    const table = samples();
    const dir = join(work, 'card');
    await mkdir(dir);
    const paths = [];
    for (let i = 0; i < kThousand; i++) {
      const sample = table[i % table.length];
      const path = join(dir, `${String(i).padStart(4, '0')}-${sample.file}`);
      await link(join(samplesDir, sample.file), path).catch(() => copyFile(join(samplesDir, sample.file), path));
      paths.push(path);
    }
    const page = await newPage();
    await gotoReady(page, url);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const metrics = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
    // Every change to the live region and every main-thread task over 50 ms from the pick on.
    await page.evaluate(() => {
      window.tbAnnounced = [];
      new MutationObserver(() => window.tbAnnounced.push({ at: performance.now(), text: document.getElementById('announce').textContent }))
        .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      window.tbLongTasks = [];
      new PerformanceObserver((list) => window.tbLongTasks.push(...list.getEntries().map((e) => ({ at: e.startTime, ms: e.duration }))))
        .observe({ type: 'longtask' });
      document.getElementById('photo-input').addEventListener('change', () => { window.tbPicked = performance.now(); }, { capture: true });
    });
    // The machine's own noise: tasks over 50 ms in an idle page for 3 s, each task doing nothing
    // but setting the next timer. On a shared, loaded machine a task that waits for a core looks long.
    const idle = await page.evaluate(() => new Promise((resolve) => {
      const until = performance.now() + 3000;
      const tick = () => (performance.now() < until ? setTimeout(tick, 0) : resolve(window.tbLongTasks.filter((t) => t.at >= until - 3000)));
      tick();
    }));
    const loadBefore = loadavg()[0];
    const metricsBefore = await metrics();
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#pick-photos')]);
    await chooser.setFiles(paths);
    await page.waitForFunction(() => window.tbAnnounced.length > 0, null, { timeout: 240000 });
    const metricsAfter = await metrics();
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 500))); // anything announced late
    const run = await page.evaluate(() => ({
      picked: window.tbPicked, announced: window.tbAnnounced, longTasks: window.tbLongTasks,
    }));
    const list = await items(page);
    const cameras = await page.$$eval('#camera-list li', (lis) => lis.map((li) => ({ text: li.innerText, count: li.dataset.count })));
    const order = await page.evaluate(() => {
      const c = document.getElementById('camera-list'), p = document.getElementById('photo-list');
      return Boolean(c.compareDocumentPosition(p) & Node.DOCUMENT_POSITION_FOLLOWING);
    });
    await cdp.send('HeapProfiler.collectGarbage');
    const heap = await cdp.send('Runtime.getHeapUsage');

    assert.equal(list.length, kThousand);
    assert.equal(list.filter((i) => i.state === 'reading').length, 0);
    list.forEach((item, i) => {
      const sample = table[i % table.length];
      assert.equal(item.count ?? 'none', sample.count, `${i}: ${item.text}`);
    });
    assert.equal(run.announced.length, 1, run.announced.map((a) => a.text).join(' | '));
    assert.match(run.announced[0].text, /^1,000 photos read, \d+ with a count, from \d+ cameras\./);
    // One summary per body, above the photos, with the highest count among its photos.
    assert.ok(order, 'the cameras come before the photos');
    const best = new Map();
    for (const s of table) {
      if (s.count === 'none') continue;
      best.set(s.model, Math.max(best.get(s.model) ?? 0, Number(s.count)));
    }
    for (const [model, count] of best) {
      const camera = cameras.find((c) => c.text.includes(model) && c.count === String(count));
      assert.ok(camera, `${model}: highest count ${count} among ${cameras.map((c) => `${c.text.split('\n')[0]}=${c.count}`).join(', ')}`);
      assert.match(camera.text, new RegExp(`Highest count: ${count.toLocaleString('en-US')}`));
    }
    const d850 = cameras.find((c) => c.text.includes('NIKON D850'));
    assert.match(d850.text, /Nikon rates the NIKON D850's shutter for 200,000/);
    const answeredAt = run.announced[0].at;
    const during = run.longTasks.filter((t) => t.at >= run.picked && t.at <= answeredAt);
    const figures = {
      ms: answeredAt - run.picked,
      longest: during.reduce((m, t) => Math.max(m, t.ms), 0),
      over50: during.length,
      heap: heap.usedSize,
      cameras: cameras.length,
      browser: browser.version(),
      idleOver50: idle.length,
      idleLongest: idle.reduce((m, t) => Math.max(m, t.ms), 0),
      // Main-thread time by kind over the whole batch (the browser's own counters, in seconds).
      busy: Object.fromEntries(['TaskDuration', 'ScriptDuration', 'LayoutDuration', 'RecalcStyleDuration']
        .map((k) => [k, Math.round((metricsAfter[k] - metricsBefore[k]) * 1000)])),
    };
    await writeFile(join(out, 'photos-batch.md'), [
      '## A card of photos at once in Chromium (tests/site/photos-batch.test.mjs)',
      '',
      `Measured on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC in Debian's Chromium ${figures.browser}, headless, with the`,
      `machine's load average at ${loadBefore.toFixed(1)} before and ${loadavg()[0].toFixed(1)} after (2 cores, shared: wall-clock times stretch with it).`,
      `${kThousand.toLocaleString('en-US')} photos (the ${table.length} samples over and over), picked with the page's own button:`,
      `- pick to the last answer (the batch's one announcement): ${(figures.ms / 1000).toFixed(2)} s (goal at most 5 s);`,
      `- main-thread tasks over 50 ms while they were read: ${figures.over50}${figures.over50 ? ` (${during.map((t) => t.ms).sort((a, b) => b - a).slice(0, 5).map((ms) => `${ms.toFixed(0)} ms`).join(', ')}${figures.over50 > 5 ? ', …' : ''}), the longest ${figures.longest.toFixed(0)} ms` : ''} (PerformanceObserver, longtask);`,
      `- the same machine's noise: an idle page, 3 s of empty tasks just before, had ${figures.idleOver50} tasks over 50 ms${figures.idleOver50 ? ` (the longest ${figures.idleLongest.toFixed(0)} ms)` : ''};`,
      `- JS heap at the end, after a garbage collection: ${(figures.heap / 1024 / 1024).toFixed(1)} MB (Runtime.getHeapUsage);`,
      `- main-thread time over the batch: ${figures.busy.TaskDuration} ms in tasks, of which script ${figures.busy.ScriptDuration} ms,`,
      `  layout ${figures.busy.LayoutDuration} ms and style ${figures.busy.RecalcStyleDuration} ms (Performance.getMetrics);`,
      `- ${figures.cameras} camera bodies summarised above the list, one announcement.`,
      '',
    ].join('\n'));
    console.log(JSON.stringify(figures));
    await page.context().close();
  });

  test('a folder dropped on the page: the photos in it and in its folders', async () => {
    const dir = join(work, 'folder');
    await mkdir(join(dir, 'DCIM', '100NIKON'), { recursive: true });
    await mkdir(join(dir, 'DCIM', '101OLYMP'), { recursive: true });
    const placed = [['DCIM/100NIKON/b.jpg', 'nikon_d850_exif.jpg'], ['DCIM/100NIKON/a.nef', 'nikon_d70_nef.nef'],
      ['DCIM/101OLYMP/c.jpg', 'olympus_e-m10_jpeg.jpg'], ['top.jpg', 'nikon_d70_jpeg.jpg']];
    for (const [to, from] of placed) await copyFile(join(samplesDir, from), join(dir, to));
    const page = await newPage();
    await gotoReady(page, url);
    // A real drag of the folder from the file manager, through the browser's input pipeline
    // (a script's DataTransfer cannot carry a folder).
    const cdp = await page.context().newCDPSession(page);
    const box = await page.locator('#drop-area').boundingBox();
    const data = { items: [], files: [dir], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, x: box.x + 20, y: box.y + 20, data });
    await page.waitForFunction(() => document.querySelectorAll('#photo-list li').length === 4 && /4 photos read/.test(document.getElementById('announce').textContent));
    const list = await page.$$eval('#photo-list li', (lis) => lis.map((li) => `${li.querySelector('.file-name').textContent}=${li.dataset.count ?? 'none'}`));
    assert.deepEqual(list, ['a.nef=3619', 'b.jpg=8541', 'c.jpg=none', 'top.jpg=526']);
    assert.equal(await page.locator('#camera-list li').count(), 3);
    await page.context().close();
  });

  test('Clear the list stops every pending read, and nothing cleared is shown or announced', { timeout: 120000 }, async () => {
    const table = samples();
    const dir = join(work, 'clear');
    await mkdir(dir);
    const paths = [];
    for (let i = 0; i < kThousand; i++) {
      const sample = table[i % table.length];
      const path = join(dir, `${i}-${sample.file}`);
      await link(join(samplesDir, sample.file), path).catch(() => copyFile(join(samplesDir, sample.file), path));
      paths.push(path);
    }
    const page = await newPage();
    // Every range the page reads from a file, counted before any of the page's scripts run.
    await page.context().addInitScript(() => {
      window.tbSlices = 0;
      const slice = Blob.prototype.slice;
      Blob.prototype.slice = function (...args) {
        window.tbSlices++;
        return slice.apply(this, args);
      };
    });
    await gotoReady(page, url);
    await drop(page, paths);
    await page.waitForFunction(() => document.querySelectorAll('#photo-list li[data-state="count"]').length >= 20);
    await page.focus('#clear-photos');
    // Clear pressed as a person would; the watch on the page starts once its own changes are done.
    await page.keyboard.press('Enter');
    const atClear = await page.evaluate(() => new Promise((resolve) => setTimeout(() => {
      window.tbAfterClear = [];
      new MutationObserver((records) => window.tbAfterClear.push(...records.map((r) => r.target.id || r.target.nodeName)))
        .observe(document.getElementById('photo-view'), { childList: true, subtree: true, characterData: true, attributes: true });
      new MutationObserver(() => window.tbAfterClear.push(`announce: ${document.getElementById('announce').textContent}`))
        .observe(document.getElementById('announce'), { childList: true, characterData: true, subtree: true });
      resolve(window.tbSlices);
    }, 0)));
    await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 1500)));
    const after = await page.evaluate(() => ({
      slices: window.tbSlices, changes: window.tbAfterClear, photos: document.querySelectorAll('#photo-list li').length,
      cameras: document.querySelectorAll('#camera-list li').length, announced: document.getElementById('announce').textContent,
      progress: document.getElementById('photo-progress').textContent,
    }));
    // A read already waiting on the file may finish its one range; none starts after that.
    assert.ok(after.slices - atClear <= 4, `${after.slices - atClear} ranges read after Clear`);
    assert.deepEqual(after.changes, [], 'nothing changed on the page after Clear');
    assert.deepEqual([after.photos, after.cameras, after.announced, after.progress], [0, 0, '', '']);
    // The page reads the next photo at once, not after the cleared ones.
    const sample = table.find((s) => s.count !== 'none');
    await dropAndWait(page, [join(samplesDir, sample.file)]);
    const list = await items(page);
    assert.equal(list.length, 1);
    assert.equal(list[0].count, sample.count);
    assert.match(await page.textContent('#announce'), new RegExp(`^${sample.file}: `));
    await page.context().close();
  });
});
