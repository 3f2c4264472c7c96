// The camera finder's cost in Debian's Chromium, and the page's weight: a benchmark, not a
// test (nothing here passes or fails). Writes its section of docs/performance.md to
// build/site-tests/finder-performance.md (scripts/perf-report appends it) and prints it.
//
//   node bench/site_finder.mjs [SITE_DIR]    (default: builds the site into build/site-bench)
//
// A keystroke: the field's text changes by one character and its input event runs the page's
// own handler (the camera table in reader.wasm asked over the whole table, the suggestions
// written into the list), then the layout is forced, so the time holds everything but the
// paint. The keystrokes are names typed one character at a time, as a person types them.
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { serve } from '../site/tools/serve.mjs';
import { gotoReady, launchChromium } from '../site/tools/browser.mjs';

const repo = join(dirname(fileURLToPath(import.meta.url)), '..');
const out = join(repo, 'build/site-tests');
let siteDir = process.argv[2];
if (!siteDir) {
  siteDir = join(repo, 'build/site-bench');
  execFileSync('bash', [join(repo, 'scripts/site'), '--build', siteDir], { stdio: ['ignore', 'inherit', 'inherit'] });
}

// Names as people type them: regional names, Mark spellings, α and Alpha, Lumix, short ones
// that match much of the table.
const kTyped = ['Canon EOS 5D Mark IV', 'Rebel T7i', 'kiss x9i', '5d mk iii', 'α7 IV', 'alpha 7r v', 'a7s2', 'Nikon Z6 II',
  'D850', 'E-M5 Mark II', 'om-1', 'Lumix GH5', 'dmc-gf3', 'X-T3', 'fujifilm x100v', 'K-3 III', 'pentax k1', 'GR III',
  'Leica Q2', 'sigma fp', 'EOS R6 Mark II', 'e', 'canon', 'sony ilce'];
const kRuns = 3; // every keystroke this many times; the first round also warms the page up

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

const percentile = (values, p) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(p * values.length))];

const { server, url } = await serve(siteDir, 0);
const browser = await launchChromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await page.route('**/*', (route) => (route.request().url().startsWith(url) ? route.continue() : route.abort()));
  await gotoReady(page, url);
  const load = [loadavg()[0]];
  // One warm-up keystroke, so that the module is instantiated and the first timed one is a keystroke.
  const rounds = await page.evaluate(async ({ typed, runs }) => {
    const input = document.getElementById('finder-input');
    const list = document.getElementById('finder-list');
    input.focus();
    const key = (text) => {
      const started = performance.now();
      input.value = text;
      input.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text.slice(-1) }));
      void list.getBoundingClientRect().height; // style and layout, now
      return { text, ms: performance.now() - started, shown: list.hidden ? 0 : list.children.length };
    };
    key('eos');
    await new Promise((resolve) => setTimeout(resolve, 500));
    const all = [];
    for (let run = 0; run < runs; run++) {
      const times = [];
      for (const name of typed) {
        for (let n = 1; n <= [...name].length; n++) times.push(key([...name].slice(0, n).join('')));
        key('');
        // A person's next name comes a moment later: the page may collect its garbage between.
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
      all.push(times);
    }
    return all;
  }, { typed: kTyped, runs: kRuns });
  load.push(loadavg()[0]);
  const times = rounds.flat();
  const slowest = times.reduce((a, b) => (b.ms > a.ms ? b : a));
  const perRound = rounds.map((r) => median(r.map((t) => t.ms)));
  const over = times.filter((t) => t.ms > 16).length;

  // The page's weight: every file the page loads (all the site holds but the download), raw and
  // gzip-compressed (level 9) one by one, as a server would send them.
  const files = readdirSync(siteDir).filter((f) => f !== 'Tallybrook.exe' && statSync(join(siteDir, f)).isFile()).sort();
  const weight = files.map((f) => {
    const bytes = readFileSync(join(siteDir, f));
    return { file: f, raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
  });
  const raw = weight.reduce((a, w) => a + w.raw, 0);
  const gzip = weight.reduce((a, w) => a + w.gzip, 0);
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  const ms = (n) => `${n.toFixed(2)} ms`;
  const uptime = execFileSync('uptime', { encoding: 'utf8' }).trim();

  const text = [
    '## The camera finder in Chromium (bench/site_finder.mjs)',
    '',
    `Measured on ${new Date().toISOString().slice(0, 16).replace('T', ' ')} UTC in Debian's Chromium ${browser.version()}, headless, the`,
    `page served from 127.0.0.1; the machine: \`${uptime}\` (load average ${load[0].toFixed(1)} before and`,
    `${load[1].toFixed(1)} after the keystrokes).`,
    '',
    `A keystroke to its suggestions (goal at most 16 ms): ${times.length.toLocaleString('en-US')} keystrokes, ${kTyped.length} names typed one`,
    `character at a time, ${kRuns} times over: median ${ms(median(times.map((t) => t.ms)))}, slowest ${ms(slowest.ms)} ("${slowest.text}",`,
    `${slowest.shown} suggestions shown); 99th percentile ${ms(percentile(times.map((t) => t.ms), 0.99))}; ${over} over 16 ms; the median of each`,
    `round: ${perRound.map(ms).join(', ')}. Each time runs from the`,
    'field\'s new text to the suggestions laid out in the list: the page\'s input handler, the whole camera',
    'table searched by reader.wasm (tb_camera_suggest), at most 8 suggestions written, style and layout forced;',
    'the paint that follows is not in it.',
    '',
    `The page's weight, everything it loads (the program's download aside): ${kb(raw)} raw (${raw.toLocaleString('en-US')} bytes),`,
    `${kb(gzip)} gzip-compressed (${gzip.toLocaleString('en-US')} bytes, each file at level 9; goal at most 80 KB):`,
    weight.map((w) => `${w.file} ${kb(w.raw)} / ${kb(w.gzip)}`).join(', ') + '.',
    '',
    'To regenerate: `node_modules/.bin/node bench/site_finder.mjs` (builds the site first), or `scripts/perf-report`.',
    '',
  ].join('\n');
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'finder-performance.md'), text);
  console.log(text);
} finally {
  await browser.close();
  server.close();
}
