// The camera finder and the camera card in Debian's Chromium, through the real page and the
// camera table compiled into reader.wasm: names typed into "Find your camera", the combobox by
// keyboard alone, "#camera=" addresses good, unknown, damaged and hostile, Back and Forward, a
// photo without a count leading to its body's card, a simulated Canon EOS 80D over USB ending
// with Canon's answer, the bar of a count's share of the rating, phone width and axe-core in
// every new state, no request after load and nothing stored. Firefox and WebKit run the finder's
// cases in engines.test.mjs.
//
// Alone: bash scripts/site-test tests/site/finder.test.mjs
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serve } from '../../site/tools/serve.mjs';
import { gotoReady, kViewports, launchChromium } from '../../site/tools/browser.mjs';
import { axeViolations, cardState, dropFiles, finderState, kCameraLinks, kTestLimit, readExpected } from './harness.mjs';
import { installUsbStandIn } from './usb-stand-in.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const out = join(repo, 'build/site-tests');
const siteDir = process.env.TB_SITE_DIR ?? join(out, 'site');
const samplesDir = join(repo, 'tests/photo/samples');
const simWasm = join(out, 'simcamera.wasm');
const axe = readFileSync(join(repo, 'node_modules/axe-core/axe.min.js'), 'utf8');
const kNoCounter = 'The camera connected but didn\'t send its shutter counter. Click Copy details and email it to support@tallybrook.app.';
const kCanonNo = 'Canon does not report the count of this model over USB';

let browser, server, url, wasm;
const requests = []; // every request of every page: { url, afterReady }

async function newContext(options = {}) {
  const context = await browser.newContext({ viewport: kViewports[0], ...options });
  await context.route('**/*', (route) => (route.request().url().startsWith(url) ? route.continue() : route.abort()));
  await context.addInitScript(() => {
    window.tbViolations = [];
    document.addEventListener('securitypolicyviolation', (e) => window.tbViolations.push(e.violatedDirective));
  });
  return context;
}

async function newPage(context) {
  const page = await context.newPage();
  page.tbReady = false;
  page.on('request', (request) => requests.push({ url: request.url(), afterReady: page.tbReady }));
  page.on('filechooser', () => {}); // playwright takes over file pickers from now on
  return page;
}

const load = (page, fragment = '') => gotoReady(page, url + fragment);

// Types into the finder as a person would, key by key, and waits for what the page makes of it.
async function type(page, text) {
  await page.fill('#finder-input', '');
  await page.focus('#finder-input');
  await page.keyboard.type(text);
  await page.waitForFunction((t) => {
    const input = document.getElementById('finder-input');
    return input.value === t && (!document.getElementById('finder-list').hidden || document.getElementById('finder-none').textContent);
  }, text);
}

const noScroll = async (page, label) => {
  const width = await page.evaluate(() => ({ page: document.documentElement.scrollWidth, view: window.innerWidth }));
  assert.ok(width.page <= width.view, `${label}: the page is ${width.page} px wide at ${width.view} px`);
};

before(async () => {
  execFileSync('bash', [join(repo, 'tests/site/build-sim-camera'), simWasm], { stdio: ['ignore', 'inherit', 'inherit'] });
  if (!process.env.TB_SITE_DIR) execFileSync('bash', [join(repo, 'scripts/site'), '--build', siteDir], { stdio: ['ignore', 'inherit', 'inherit'] });
  wasm = readFileSync(simWasm).toString('base64');
  ({ server, url } = await serve(siteDir, 0));
  browser = await launchChromium();
}, kTestLimit);

after(async () => {
  await browser?.close();
  server?.close();
}, kTestLimit);

describe('the camera finder and card in Chromium', { concurrency: false, ...kTestLimit }, () => {
  test('names as people type them find their body', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    const label = await page.evaluate(() => document.querySelector('label[for="finder-input"]').textContent);
    assert.equal(label, 'Find your camera');
    const cases = [
      ['Rebel T7i', 'Canon EOS 800D', /Rebel T7i/], // a regional name
      ['kiss x9i', 'Canon EOS 800D', /Kiss X9i/i],
      ['5D Mark II', 'Canon EOS 5D Mark II'],
      ['5d mk ii', 'Canon EOS 5D Mark II'],
      ['5DII', 'Canon EOS 5D Mark II'],
      ['eos 5d m2', 'Canon EOS 5D Mark II'],
      ['α7 IV', 'ILCE-7M4', /^Sony α7 IV$/],
      ['a7iv', 'ILCE-7M4', /^Sony α7 IV/],
      ['Alpha 7 IV', 'ILCE-7M4'],
      ['E-M5 Mark II', 'E-M5MarkII', /^Olympus OM-D E-M5 Mark II$/],
      ['em5 ii', 'E-M5MarkII'],
      ['Lumix GH5', 'DC-GH5', /^Panasonic Lumix GH5$/],
      ['gh5', 'DC-GH5'],
      ['nikon d850', 'NIKON D850'],
    ];
    for (const [typed, body, name] of cases) {
      await type(page, typed);
      const state = await finderState(page);
      assert.equal(state.options[0], body, `${typed}: ${state.options}`);
      assert.ok(state.open && state.expanded === 'true', typed);
      if (name) assert.match(state.names[0], name, typed);
    }
    await type(page, 'Zorkon QX-9000');
    const none = await finderState(page);
    assert.deepEqual(none.options, []);
    assert.equal(none.open, false);
    assert.match(none.none, /No camera by that name is known/);
    await context.close();
  });

  test('the finder by keyboard alone: arrows, Enter picks, Escape closes', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    // Tab reaches the field from the top of the page.
    for (let i = 0; i < 10 && !(await finderState(page)).focused; i++) await page.keyboard.press('Tab');
    assert.ok((await finderState(page)).focused, 'Tab reaches the finder');
    await page.keyboard.type('EOS 8');
    await page.waitForFunction(() => !document.getElementById('finder-list').hidden);
    let state = await finderState(page);
    assert.ok(state.options.length >= 2, `${state.options}`);
    assert.equal(state.active, null, 'nothing active before an arrow');
    await page.keyboard.press('ArrowDown');
    state = await finderState(page);
    assert.equal(state.active, 'finder-option-0');
    assert.deepEqual(state.selected, ['finder-option-0']);
    await page.keyboard.press('ArrowDown');
    assert.equal((await finderState(page)).active, 'finder-option-1');
    await page.keyboard.press('ArrowUp');
    await page.keyboard.press('ArrowUp');
    state = await finderState(page);
    assert.equal(state.active, `finder-option-${state.options.length - 1}`, 'Up from the first wraps to the last');
    // Escape closes the list and keeps the text; a second Escape empties the field.
    await page.keyboard.press('Escape');
    state = await finderState(page);
    assert.deepEqual([state.open, state.expanded, state.active, state.value], [false, 'false', null, 'EOS 8']);
    await page.keyboard.press('ArrowDown');
    state = await finderState(page);
    assert.ok(state.open, 'Down opens it again');
    assert.equal(state.active, 'finder-option-0');
    await page.keyboard.press('Escape');
    await page.keyboard.press('Escape');
    assert.equal((await finderState(page)).value, '');
    // Enter picks the active suggestion: its card, at its own address, the focus still in the field.
    await page.keyboard.type('80D');
    await page.waitForFunction(() => !document.getElementById('finder-list').hidden);
    const options = (await finderState(page)).options;
    const wanted = options.indexOf('Canon EOS 80D');
    assert.ok(wanted >= 0, `${options}`);
    for (let i = 0; i <= wanted; i++) await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('card-title'));
    state = await finderState(page);
    assert.equal(state.hash, '#camera=Canon%20EOS%2080D');
    assert.equal(state.value, 'Canon EOS 80D');
    assert.equal(state.open, false);
    assert.ok(state.focused, 'the focus stays in the finder');
    const card = await cardState(page);
    assert.equal(card.body, 'Canon EOS 80D');
    assert.match(card.title, /^Canon EOS 80D/);
    // Enter with the list open and nothing active picks the first suggestion.
    await page.focus('#finder-input');
    await page.fill('#finder-input', '');
    await page.keyboard.type('α7 IV');
    await page.waitForFunction(() => !document.getElementById('finder-list').hidden);
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'ILCE-7M4');
    assert.equal((await finderState(page)).hash, '#camera=ILCE-7M4');
    // Tab goes on into the card's actions: this body's photos carry the count.
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.closest('[data-route]')?.dataset.route), 'photo', 'Tab from the finder enters the card');
    await context.close();
  });

  test('a suggestion picked with the mouse opens its card', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    await type(page, 'Rebel T7i');
    await page.click('#finder-option-0');
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 800D');
    assert.equal((await finderState(page)).hash, '#camera=Canon%20EOS%20800D');
    await context.close();
  });

  test('"#camera=" addresses: a card, or a plain sentence, and nothing made from the address', async () => {
    const context = await newContext();
    const page = await newPage(context);
    for (const [fragment, expected] of kCameraLinks) {
      await load(page, fragment);
      await page.waitForFunction(() => document.getElementById('card-title') || !document.getElementById('camera-problem').hidden);
      const state = await cardState(page);
      const label = fragment.slice(0, 60);
      assert.ok(state.start, label);
      if (typeof expected === 'string') {
        assert.equal(state.body, expected, label);
        assert.equal(state.problem, null, label);
        assert.ok(state.routes.length > 0, label);
      } else {
        assert.equal(state.body, null, label);
        assert.match(state.problem ?? '', expected, label);
      }
      assert.equal(state.elements, 0, `${label}: no element made from the address`);
      assert.equal(state.scripts, 1, label);
      assert.equal(state.ran, null, `${label}: nothing ran`);
      assert.deepEqual(state.violations, [], `${label}: nothing was tried against the policy`);
      assert.doesNotMatch(state.problem ?? '', /[\u202A-\u202E\u2066-\u2069]/, label);
    }
    await context.close();
  });

  test('a card says what each way to the count is, with its action', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page, '#camera=Canon%20EOS%2080D');
    await page.waitForFunction(() => document.getElementById('card-title'));
    let state = await cardState(page);
    assert.ok(state.routes.includes('usb-windows:no') && state.routes.includes('usb-page:no'), `${state.routes}`);
    assert.ok(state.text.includes(kCanonNo), state.text);
    assert.match(state.text, /service/i);
    for (const route of state.routes) assert.match(route, /^(photo|usb-windows|usb-page|on-camera|service):(yes|no|unknown)$/);
    // The name people know it by, and its other names.
    await load(page, '#camera=Canon%20EOS%20800D');
    await page.waitForFunction(() => document.getElementById('card-title'));
    state = await cardState(page);
    assert.equal(state.name, 'Canon EOS 800D');
    assert.match(state.text, /Also known as .*Rebel T7i/);
    await load(page, '#camera=ILCE-7M4');
    await page.waitForFunction(() => document.getElementById('card-title'));
    state = await cardState(page);
    assert.equal(state.name, 'Sony α7 IV');
    assert.match(state.text, /Also known as .*ILCE-7M4/);
    assert.match(state.title, /^Sony α7 IV: /);
    // A body with an on-camera menu: its steps and what must be said beside them.
    await load(page, '#camera=E-M5MarkII');
    await page.waitForFunction(() => document.getElementById('card-title'));
    state = await cardState(page);
    assert.ok(state.routes.includes('on-camera:unknown') || state.routes.some((r) => r.startsWith('on-camera:')), `${state.routes}`);
    const menu = await page.evaluate(() => ({
      steps: document.querySelectorAll('#camera-card [data-route="on-camera"] ol li').length,
      text: document.querySelector('#camera-card [data-route="on-camera"]').innerText,
    }));
    assert.ok(menu.steps >= 3, menu.text);
    assert.match(menu.text, /own risk/);
    assert.match(menu.text, /firmware/);
    // A body whose photos carry the count offers the photo drop, and the button opens the picker.
    await load(page, '#camera=NIKON%20D850');
    await page.waitForFunction(() => document.getElementById('card-title'));
    state = await cardState(page);
    assert.ok(state.routes.includes('photo:yes'), `${state.routes}`);
    const [chooser] = await Promise.all([page.waitForEvent('filechooser', { timeout: 5000 }),
      page.click('#camera-card [data-route="photo"] button')]);
    assert.ok(chooser.isMultiple());
    await context.close();
  });

  test('the card\'s address restores it on load, and Back and Forward move between cards and the start', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    await type(page, 'Rebel T7i');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 800D');
    await type(page, 'gh5');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'DC-GH5');
    await page.goBack();
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 800D');
    await page.goBack();
    await page.waitForFunction(() => !document.getElementById('card-title'));
    assert.equal((await cardState(page)).start, true);
    await page.goForward();
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 800D');
    // The address alone, in a new tab, opens the same card.
    const again = await newPage(context);
    await load(again, '#camera=Canon%20EOS%20800D');
    await again.waitForFunction(() => document.getElementById('card-title'));
    assert.equal((await cardState(again)).body, 'Canon EOS 800D');
    // The address bar changed by hand.
    await again.evaluate(() => { location.hash = '#camera=DC-GH5'; });
    await again.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'DC-GH5');
    await context.close();
  });

  test('a photo without a count leads to its body\'s card, and Back returns to the photos', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    const samples = readExpected(samplesDir);
    for (const [file, body] of [['olympus_e-m10_jpeg.jpg', 'E-M10'], ['canon_eos-350d_cr2.cr2', 'Canon EOS 350D DIGITAL']]) {
      assert.equal(samples.find((s) => s.file === file)?.count, 'none', file);
      await dropFiles(page, [join(samplesDir, file)]);
      const item = await page.evaluate(() => {
        const li = document.querySelector('#photo-list li:last-child');
        const a = li.querySelector('a[href^="#camera="]');
        return { state: li.dataset.state, href: a?.getAttribute('href') ?? null, link: a?.textContent ?? null, text: li.textContent };
      });
      assert.equal(item.state, 'none', file);
      // The 350D never sends its counter over USB: its answer does not send the owner there.
      if (file.startsWith('canon')) assert.ok(item.text.includes(kCanonNo) && !/Tallybrook for Windows|over USB from this page/.test(item.text), item.text);
      assert.equal(item.href, `#camera=${encodeURIComponent(body)}`, file);
      // The camera's summary shows the card, short: every way to its count.
      const summary = await page.evaluate((b) => {
        const card = [...document.querySelectorAll('#camera-list .camera-card')].find((c) => c.dataset.body === b);
        return card ? { routes: [...card.querySelectorAll('[data-route]')].map((e) => `${e.dataset.route}:${e.dataset.works}`), text: card.innerText } : null;
      }, body);
      assert.ok(summary && summary.routes.length > 0, `${file}: ${JSON.stringify(summary)}`);
      assert.ok(summary.routes.includes('photo:no'), `${file}: ${summary.routes}`);
    }
    // Following the link opens the card at its address, and Back brings the list back.
    await page.click('#photo-list li:last-child a[href^="#camera="]');
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 350D DIGITAL');
    assert.equal(await page.evaluate(() => document.activeElement?.id), 'card-title', 'the focus follows the link');
    await page.goBack();
    await page.waitForFunction(() => !document.getElementById('photo-view').hidden);
    assert.equal(await page.locator('#photo-list li').count(), 2);
    await page.goForward();
    await page.waitForFunction(() => document.querySelector('#camera-card [data-body]')?.dataset.body === 'Canon EOS 350D DIGITAL');
    await context.close();
  });

  test('a model in no row is said to be not known yet, with the general ways', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    const card = await page.evaluate(async () => {
      const { cardForModel } = await import('./finder.js');
      return cardForModel('Zorkon', 'QX-9000');
    });
    assert.equal(card.known, false);
    assert.match(card.text, /not in Tallybrook's camera table yet/);
    assert.ok(card.routes.length > 0);
    await context.close();
  });

  test('a simulated Canon EOS 80D over USB ends with Canon\'s answer and the 80D\'s card', async () => {
    const context = await newContext();
    await context.addInitScript(installUsbStandIn, {
      wasm, camera: 'canon model="Canon EOS 80D"', packetSize: 512, vendorId: 0x04a9, manufacturerName: 'Canon Inc.', productName: 'Canon Digital Camera',
    });
    const page = await newPage(context);
    await load(page);
    page.tbReady = true;
    await page.click('#usb-read');
    await page.waitForFunction(() => !document.getElementById('usb-problem').hidden && document.querySelector('#usb-card .camera-card'), null, { timeout: 20000 });
    const shown = await page.evaluate(() => ({
      message: document.getElementById('usb-message').textContent,
      card: document.getElementById('usb-card').innerText,
      visible: document.getElementById('usb-card').checkVisibility(),
      link: document.querySelector('#usb-card a')?.getAttribute('href'),
      routes: [...document.querySelectorAll('#usb-card [data-route]')].map((e) => `${e.dataset.route}:${e.dataset.works}`),
    }));
    assert.equal(shown.message, kNoCounter, 'the program\'s own message stays as it is');
    assert.ok(shown.visible);
    assert.ok(shown.card.includes(kCanonNo), shown.card);
    assert.equal(shown.link, '#camera=Canon%20EOS%2080D');
    assert.ok(shown.routes.some((r) => r.startsWith('service:')), `${shown.routes}`);
    // A body reported by its regional name over USB finds its card through its other rows.
    const regional = await page.evaluate(async () => {
      const { cardForModel } = await import('./finder.js');
      return (await cardForModel('Canon Inc.', 'Canon EOS Rebel T8i'))?.body ?? null;
    });
    assert.equal(regional, 'Canon EOS 850D');
    assert.deepEqual(await axeViolations(page, axe), []);
    await context.close();
  });

  test('over USB, a Canon body not known to report its count, and a model in no row, end with what is known of them', async () => {
    const cases = [
      // Reported by its regional name; its verdict is not known: a reading will tell.
      { model: 'Canon EOS Rebel T8i', link: '#camera=Canon%20EOS%20850D', words: /a reading will tell/i },
      { model: 'Canon EOS 4242D', link: null, words: /not in Tallybrook's camera table yet/ },
    ];
    for (const c of cases) {
      const context = await newContext();
      await context.addInitScript(installUsbStandIn, {
        wasm, camera: `canon model="${c.model}"`, packetSize: 512, vendorId: 0x04a9, manufacturerName: 'Canon Inc.', productName: 'Canon Digital Camera',
      });
      const page = await newPage(context);
      await load(page);
      await page.click('#usb-read');
      await page.waitForFunction(() => !document.getElementById('usb-problem').hidden && document.querySelector('#usb-card .camera-card'), null, { timeout: 20000 });
      const shown = await page.evaluate(() => ({
        message: document.getElementById('usb-message').textContent,
        card: document.getElementById('usb-card').innerText,
        link: document.querySelector('#usb-card a')?.getAttribute('href') ?? null,
        routes: document.querySelectorAll('#usb-card [data-route]').length,
      }));
      assert.equal(shown.message, kNoCounter, c.model);
      assert.equal(shown.link, c.link, c.model);
      assert.match(shown.card, c.words, c.model);
      assert.doesNotMatch(shown.card, new RegExp(kCanonNo), c.model);
      assert.ok(shown.routes > 0, c.model);
      assert.deepEqual(await axeViolations(page, axe), [], c.model);
      await context.close();
    }
  });

  test('the share of a mechanical count in the maker\'s rating as a bar, in the photo list and on the card', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    // The D850's mechanical count against Nikon's rating; a count that may include electronic
    // releases (the R5's) gets no share and no bar.
    await dropFiles(page, [join(samplesDir, 'nikon_d850_exif.jpg'), join(samplesDir, 'canon_eos-r5_heif.hif')]);
    const bars = await page.evaluate(() => [...document.querySelectorAll('#camera-list li')].map((li) => ({
      name: li.querySelector('.camera-name').textContent,
      bar: li.querySelector('.share') ? { percent: li.querySelector('.share').dataset.percent, role: li.querySelector('.share').getAttribute('role'),
        label: li.querySelector('.share').getAttribute('aria-label'), width: li.querySelector('.share-fill').style.width } : null,
      text: li.innerText,
    })));
    const d850 = bars.find((b) => b.name.includes('D850'));
    const r5 = bars.find((b) => b.name.includes('R5'));
    assert.ok(d850.bar, d850.text);
    // 3,487 of 200,000: 2%, the sentence beside it says the same.
    assert.equal(d850.bar.percent, '2');
    assert.equal(d850.bar.width, '2%');
    assert.equal(d850.bar.role, 'img');
    assert.match(d850.bar.label, /2% of the rated 200,000/);
    assert.match(d850.text, /3,487, is 2% of that/);
    assert.equal(r5.bar, null, r5.text);
    // On the card, a count typed in is set against the rating.
    await load(page, '#camera=NIKON%20D850');
    await page.waitForFunction(() => document.getElementById('card-count'));
    for (const [typed, percent, words] of [['150000', '75', /150,000 is 75% of the rated 200,000/], ['250,000', '125', /125%/], ['12', '0', /under 1%/]]) {
      await page.fill('#card-count', typed);
      const share = await page.evaluate(() => ({
        percent: document.querySelector('#card-share .share')?.dataset.percent ?? null,
        width: document.querySelector('#card-share .share-fill')?.style.width ?? null,
        text: document.getElementById('card-share').innerText,
      }));
      assert.equal(share.percent, percent, typed);
      assert.equal(share.width, `${Math.min(Number(percent), 100)}%`, typed);
      assert.match(share.text, words, typed);
    }
    await page.fill('#card-count', 'lots');
    assert.equal(await page.locator('#card-share .share').count(), 0);
    // A body with no mechanical shutter, or no known rating, has no field to set a count against.
    await load(page, '#camera=Canon%20EOS%2080D');
    await page.waitForFunction(() => document.getElementById('card-title'));
    assert.equal(await page.locator('#card-count').count(), 0);
    await context.close();
  });

  test('every new state at desktop and phone width, light and dark: no horizontal scroll, axe-core finds nothing', async () => {
    const states = [
      ['suggestions open', async (page) => { await load(page); await type(page, 'EOS'); await page.keyboard.press('ArrowDown'); }],
      ['no suggestion', async (page) => { await load(page); await type(page, 'Zorkon QX-9000'); }],
      ['the 80D\'s card', (page) => load(page, '#camera=Canon%20EOS%2080D')],
      ['a card with an on-camera menu', (page) => load(page, '#camera=E-M5MarkII')],
      ['a card with a rating and a count set against it', async (page) => { await load(page, '#camera=NIKON%20D850'); await page.fill('#card-count', '150000'); }],
      ['an unknown body', (page) => load(page, '#camera=Canon%20EOS%204242D')],
      ['a 250-character name', (page) => load(page, `#camera=${'A'.repeat(250)}`)],
      ['a 120-character name without spaces', (page) => load(page, `#camera=${'W'.repeat(120)}`)],
      ['photos with and without a count', async (page) => {
        await load(page);
        await dropFiles(page, [join(samplesDir, 'olympus_e-m10_jpeg.jpg'), join(samplesDir, 'nikon_d850_exif.jpg'), join(samplesDir, 'canon_eos-350d_cr2.cr2')]);
      }],
    ];
    for (const viewport of kViewports) {
      for (const colorScheme of ['light', 'dark']) {
        const context = await newContext({ viewport, colorScheme });
        const page = await newPage(context);
        for (const [name, reach] of states) {
          await reach(page);
          await page.waitForFunction(() => document.documentElement.dataset.ready);
          await page.waitForFunction(() => !document.getElementById('start-view').hidden ? (document.getElementById('camera-card').children.length ||
            !document.getElementById('camera-problem').hidden || !location.hash.startsWith('#camera=')) : true);
          const label = `${name}, ${viewport.name}, ${colorScheme}`;
          await noScroll(page, label);
          assert.deepEqual(await axeViolations(page, axe), [], label);
          if (colorScheme === 'light') await page.screenshot({ path: join(out, 'screenshots', `finder-${name.replace(/[^a-z0-9]+/gi, '-')}-${viewport.width}x${viewport.height}.png`), fullPage: true });
        }
        await context.close();
      }
    }
  });

  test('no page made a request after it had loaded, and the browser holds nothing from the site', async () => {
    const context = await newContext();
    const page = await newPage(context);
    await load(page);
    page.tbReady = true;
    await type(page, 'EOS');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.getElementById('card-title'));
    await dropFiles(page, [join(samplesDir, 'olympus_e-m10_jpeg.jpg')]);
    const kept = await page.evaluate(async () => ({
      cookie: document.cookie,
      local: localStorage.length,
      session: sessionStorage.length,
      databases: (await indexedDB.databases()).length,
      caches: (await caches.keys()).length,
      workers: (await navigator.serviceWorker.getRegistrations()).length,
    }));
    assert.deepEqual(kept, { cookie: '', local: 0, session: 0, databases: 0, caches: 0, workers: 0 });
    assert.deepEqual(await context.cookies(), []);
    await context.close();
    assert.ok(requests.length > 0);
    assert.deepEqual(requests.filter((r) => r.afterReady).map((r) => r.url), [], 'requests after load');
  });
});
