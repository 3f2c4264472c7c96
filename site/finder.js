// The camera finder and the camera card: the camera table compiled into reader.wasm
// (src/cameras/camera_c_api.h) answers what a person types, a "#camera=" address, and the
// Make/Model a photo or a USB reading reported; this file checks its JSON member by member and
// builds the page's elements from it, text only. Also the bar that shows a count's share of
// the maker's rating.

import { cString, lookupExports } from './photos.js';
import { groupDigits, plainText } from './reading.js';
import { system, usbAvailable } from './usb.js';

export const kCameraPrefix = '#camera=';
const kMaxFragment = 1024; // percent-encoded; a body's name is a few dozen characters
const kMaxName = 128;
const kMaxJson = 64 * 1024;
const kSuggestions = 8;

// --- The module's answers ---------------------------------------------------------------------

const isText = (t) => typeof t === 'string';
const isTexts = (list, most = 64) => Array.isArray(list) && list.length <= most && list.every(isText);
const isCount = (n) => Number.isInteger(n) && n >= 0 && n <= 4294967295;
const kRoutes = new Set(['photo', 'usb-windows', 'usb-page', 'on-camera', 'service']);
const kWorks = new Set(['yes', 'no', 'unknown']);

function unexpected() {
  throw new Error('unexpected answer from the camera table');
}

function checkedRoutes(routes) {
  if (!Array.isArray(routes) || routes.length > 8) unexpected();
  return routes.map((r) => {
    if (!r || !kRoutes.has(r.route) || !kWorks.has(r.works) || !isText(r.text)) unexpected();
    return { route: r.route, works: r.works, text: r.text };
  });
}

function checkedMenu(menu) {
  if (menu === null || menu === undefined) return null;
  if (!isText(menu.title) || !isTexts(menu.steps, 16) || !isText(menu.caution) || !isText(menu.sources)) unexpected();
  return { title: menu.title, steps: menu.steps, caution: menu.caution, sources: menu.sources };
}

// A card: { known: true, body, names, routes, rated, ratedBy, rating, menu, make, kind, year }
// or { known: false, make, model, routes, text }; null for no card.
export function checkedCard(value) {
  if (value === null) return null;
  if (!value || typeof value !== 'object' || Array.isArray(value) || typeof value.known !== 'boolean') unexpected();
  const routes = checkedRoutes(value.routes);
  if (!value.known) {
    if (!isText(value.text)) unexpected();
    return { known: false, make: isText(value.make) ? value.make : '', model: isText(value.model) ? value.model : '', routes, text: value.text };
  }
  const rated = value.rated === null || value.rated === undefined ? null : value.rated;
  if (!isText(value.body) || value.body === '' || !isTexts(value.names) || !isTexts(value.rating, 8) ||
      (rated !== null && !isCount(rated)) || !(value.rated_by == null || isText(value.rated_by)) || routes.length === 0)
    unexpected();
  return {
    known: true,
    body: value.body,
    title: isText(value.title) ? value.title : '',
    names: value.names,
    routes,
    rated: rated || null,
    ratedBy: value.rated_by ?? '',
    rating: value.rating,
    menu: checkedMenu(value.menu),
    make: isText(value.make) ? value.make : '',
    kind: isText(value.kind) ? value.kind : '',
    year: isCount(value.year) ? value.year : null,
  };
}

// Writes the text into the module's buffer and calls `fn` with its length (and `more`).
async function ask(fn, text, ...more) {
  const x = await lookupExports();
  const bytes = new TextEncoder().encode(text);
  const at = x.tb_camera_text(bytes.length);
  if (!at) return null;
  new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
  return JSON.parse(cString(x.memory, x[fn](bytes.length, ...more), kMaxJson));
}

// The module, once loaded, for the finder's keystrokes: they need no promise.
let ready = null;
lookupExports().then((x) => { ready = x; }, () => {});

function askNow(fn, text, ...more) {
  const bytes = new TextEncoder().encode(text);
  const at = ready.tb_camera_text(bytes.length);
  if (!at) return null;
  new Uint8Array(ready.memory.buffer, at, bytes.length).set(bytes);
  return JSON.parse(cString(ready.memory, ready[fn](bytes.length, ...more), kMaxJson));
}

function checkedSuggestions(list) {
  if (list === null) return [];
  if (!Array.isArray(list) || list.length > kSuggestions) unexpected();
  return list.map((s) => {
    if (!s || !isText(s.body) || !isText(s.name)) unexpected();
    return { body: s.body, name: s.name };
  });
}

// The body a name or "#camera=" address names, as a checked card; null when it names none.
// Rejects when the table cannot be asked.
export async function cardFor(name) {
  return checkedCard(await ask('tb_camera_card', name));
}

// The card of the body a photo or a USB reading reported (its Make and Model strings), or the
// card of a model not known yet; null when the table cannot be asked. One lookup per model.
const byModel = new Map();
export function cardForModel(make, model) {
  const key = `${make}\n${model}`;
  if (!byModel.has(key)) {
    byModel.set(key, ask('tb_camera_card_for_model', key).then(checkedCard).catch(() => null));
  }
  return byModel.get(key);
}

// --- "#camera=" -------------------------------------------------------------------------------

// Anyone can write such an address: it is decoded as hostile input, as "#reading=" is. Returns
// { name } cleaned for display, or { problem } in words.
export function decodeCameraName(fragment) {
  const payload = fragment.slice(kCameraPrefix.length);
  if (payload.length > kMaxFragment) return { problem: 'The link is far longer than any camera\'s name.' };
  let name;
  try {
    name = decodeURIComponent(payload);
  } catch {
    return { problem: 'The link is damaged: part of it is not valid percent-encoding. It may have been cut or changed on the way.' };
  }
  name = plainText(name).trim();
  if (name === '') return { problem: 'The link names no camera. Find yours by its name above.' };
  if ([...name].length > kMaxName) return { problem: `The name in this link is longer than any camera's (more than ${kMaxName} characters).` };
  return { name };
}

export const cameraAddress = (body) => kCameraPrefix + encodeURIComponent(body);

// --- The bar ----------------------------------------------------------------------------------

// A count's share of a rating in whole percent, rounded as the reader's sentences round it.
export function sharePercent(part, whole) {
  return Math.floor((part * 100 + Math.floor(whole / 2)) / whole);
}

export function shareText(part, whole) {
  const percent = sharePercent(part, whole);
  if (percent === 0) return part === 0 ? '0%' : 'under 1%';
  return `${percent}%`;
}

// The share of a mechanical count in the maker's rating as a bar; its words stay in the
// sentences beside it, and in its own name for screen readers.
export function shareBar(mechanical, rated) {
  const percent = sharePercent(mechanical, rated);
  const bar = document.createElement('div');
  bar.className = 'share';
  bar.setAttribute('role', 'img');
  bar.setAttribute('aria-label', `Bar: the mechanical count is ${shareText(mechanical, rated)} of the rated ${groupDigits(rated)} actuations`);
  bar.dataset.percent = String(percent);
  const fill = document.createElement('div');
  fill.className = 'share-fill';
  // Set through the style object, which the page's policy allows (a style attribute it would not).
  fill.style.width = `${Math.min(percent, 100)}%`;
  if (mechanical > 0) fill.classList.add('some');
  if (percent > 100) bar.classList.add('over');
  bar.append(fill);
  return bar;
}

// --- The card ---------------------------------------------------------------------------------

// The name people know a body by: the card's title, else the maker and its first name ("Sony α7
// IV" for ILCE-7M4, "Olympus OM-D E-M5 Mark II" for E-M5MarkII); the table's body name where it
// has no other.
export function displayName(card) {
  if (card.title) return card.title;
  const first = card.names[0];
  if (!first) return card.body;
  return card.make && !first.toLowerCase().startsWith(card.make.toLowerCase()) ? `${card.make} ${first}` : first;
}

// Its other names, the table's body name among them, each once.
function otherNames(card, shown) {
  const seen = new Set([shown.toLowerCase()]);
  return [...card.names, card.body].filter((n) => {
    const key = n.toLowerCase();
    if (seen.has(key) || shown.toLowerCase() === `${card.make} ${n}`.toLowerCase()) return false;
    seen.add(key);
    return true;
  });
}

const kRouteNames = {
  photo: 'From a photo',
  'usb-page': 'Over USB on this page',
  'usb-windows': 'Over USB with Tallybrook for Windows',
  'on-camera': 'On the camera itself',
  service: 'At a service centre',
};
const kWorksWords = { yes: 'works', no: 'does not work', unknown: 'not known yet' };

function element(tag, text = '', className = '') {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text) e.textContent = text;
  return e;
}

function button(text, onClick) {
  const b = element('button', text);
  b.type = 'button';
  b.addEventListener('click', onClick);
  return b;
}

function routeHead(route, tag) {
  const head = element(tag, '', 'route-name');
  head.append(element('span', kRouteNames[route.route]), ' ', element('span', kWorksWords[route.works], `works works-${route.works}`));
  return head;
}

// What the page itself offers beside a route: the photo drop, the page's USB button, the
// download, the menu's steps.
function routeAction(route, card, actions) {
  const parts = [];
  if (route.route === 'photo' && route.works !== 'no') {
    parts.push(element('p', '', 'route-action'));
    parts[0].append(button('Choose a photo…', actions.pickPhoto));
  } else if (route.route === 'usb-page' && route.works !== 'no') {
    if (!usbAvailable()) {
      parts.push(element('p', 'This browser cannot reach a camera over USB: Chrome, Edge, Opera or Brave can, on a Mac, on Linux, on a Chromebook or on Android.', 'quiet'));
    } else if (system() === 'windows') {
      parts.push(element('p', 'On Windows no web page can reach a camera over USB: Tallybrook for Windows can.', 'quiet'));
    } else {
      parts.push(element('p', '', 'route-action'));
      parts[0].append(button('Read it over USB', actions.readUsb));
    }
  } else if (route.route === 'usb-windows' && route.works !== 'no') {
    const download = document.getElementById('download-link');
    if (download) {
      const p = element('p', '', 'route-action');
      const a = element('a', 'Download Tallybrook for Windows', 'button');
      a.href = download.getAttribute('href');
      a.setAttribute('download', '');
      p.append(a);
      parts.push(p);
    } else {
      parts.push(element('p', 'The Windows program is not part of this copy of the site.', 'quiet'));
    }
  } else if (route.route === 'on-camera' && card.menu) {
    const { menu } = card;
    parts.push(element('p', menu.title, 'menu-title'));
    const steps = element('ol', '', 'menu-steps');
    steps.append(...menu.steps.map((step) => element('li', step)));
    parts.push(steps, element('p', menu.caution, 'caveat'), element('p', `Sources: ${menu.sources}`, 'quiet'));
  }
  return parts;
}

// The ways to the count: a list on the whole card; in a short card (which sits inside the photo
// list's items) one paragraph each.
function routeList(card, { compact, actions }) {
  const list = element(compact ? 'div' : 'ul', '', compact ? 'routes compact' : 'routes');
  list.append(...card.routes.map((route) => {
    const item = element(compact ? 'p' : 'li');
    item.dataset.route = route.route;
    item.dataset.works = route.works;
    if (compact) {
      item.append(routeHead(route, 'span'), ': ', route.text);
    } else {
      item.append(routeHead(route, 'p'), element('p', route.text));
      item.append(...routeAction(route, card, actions));
    }
    return item;
  }));
  return list;
}

// The body's card, whole, for the start view: its names, every way to its count and the
// maker's rating.
export function fullCard(card, actions) {
  const section = element('section', '', 'camera-card');
  section.setAttribute('aria-labelledby', 'card-title');
  section.dataset.body = card.body;
  const name = displayName(card);
  const title = element('h2', name);
  title.id = 'card-title';
  title.tabIndex = -1;
  section.append(title);
  const others = otherNames(card, name);
  if (others.length) section.append(element('p', `Also known as ${others.join(', ')}.`, 'card-names'));
  section.append(element('h3', 'Ways to its count'), routeList(card, { compact: false, actions }));
  section.append(element('h3', 'The maker\'s shutter rating'));
  const rating = element('div', '', 'rating');
  if (card.rating.length) rating.append(...card.rating.map((line) => element('p', line)));
  else rating.append(element('p', 'Tallybrook knows of no shutter rating published for this model, which does not mean it has none.'));
  section.append(rating);
  if (card.rated) section.append(countAgainst(card));
  return section;
}

// On the card, a count a person has (from a photo, a reading, a seller) set against the rating.
function countAgainst(card) {
  const box = element('div', '', 'count-against');
  const label = element('label', 'A mechanical shutter count to set against the rating');
  label.htmlFor = 'card-count';
  const input = element('input');
  input.id = 'card-count';
  input.type = 'text';
  input.inputMode = 'numeric';
  input.autocomplete = 'off';
  const answer = element('div', '', 'count-share');
  answer.id = 'card-share';
  answer.setAttribute('aria-live', 'polite');
  input.addEventListener('input', () => {
    const digits = input.value.replace(/[\s,.'’_]/g, '');
    const n = /^\d{1,10}$/.test(digits) ? Number(digits) : NaN;
    if (!isCount(n)) {
      answer.replaceChildren(...(digits === '' ? [] : [element('p', 'A count is a whole number, such as 12,345.')]));
      return;
    }
    answer.replaceChildren(element('p', `${groupDigits(n)} is ${shareText(n, card.rated)} of the rated ${groupDigits(card.rated)} actuations.`),
      shareBar(n, card.rated));
  });
  box.append(label, input, answer);
  return box;
}

// A short card inside an answer without a count (a photo's, a USB reading's): the body, a link
// to its whole card, and every way to its count in a sentence each; for a model not known yet,
// that sentence and the general ways.
export function compactCard(card) {
  const box = element('div', '', 'camera-card compact');
  if (card.known) {
    const p = element('p', '', 'card-link');
    const a = element('a', `${displayName(card)}: every way to its count`);
    a.href = cameraAddress(card.body);
    p.append(a);
    box.append(p);
  } else {
    box.append(element('p', card.text, 'card-unknown'));
  }
  box.append(routeList(card, { compact: true }));
  box.dataset.body = card.known ? card.body : '';
  return box;
}

// --- The finder: a combobox with a list of suggestions (the WAI-ARIA pattern) -----------------

// A suggested body's name as people know it, from its card (the table does not change: each
// body is asked once).
const names = new Map();
const loose = (text) => text.toLowerCase().replace(/[\s_-]+/g, '');
function nameOf(body) {
  if (!names.has(body)) {
    let card = null;
    try {
      card = checkedCard(askNow('tb_camera_card', body));
    } catch { /* its body name then */ }
    names.set(body, card?.known ? displayName(card) : body);
  }
  return names.get(body);
}

// input: the text field; list: its listbox; onChoose(body) once a body is chosen.
export function setUpFinder(input, list, none, onChoose) {
  let options = [];
  let active = -1;
  let typed = 0;

  const open = (yes) => {
    list.hidden = !yes;
    input.setAttribute('aria-expanded', String(yes));
    if (!yes) setActive(-1);
  };
  const setActive = (i) => {
    active = i;
    [...list.children].forEach((li, n) => li.setAttribute('aria-selected', String(n === i)));
    if (i >= 0) {
      input.setAttribute('aria-activedescendant', list.children[i].id);
      list.children[i].scrollIntoView({ block: 'nearest' });
    } else {
      input.removeAttribute('aria-activedescendant');
    }
  };
  const show = (found) => {
    options = found;
    list.replaceChildren(...found.map((s, n) => {
      const li = element('li', '', 'finder-option');
      li.id = `finder-option-${n}`;
      li.setAttribute('role', 'option');
      li.setAttribute('aria-selected', 'false');
      li.dataset.body = s.body;
      // The name people know it by; beside it the name that matched, where that one is not in it.
      const shown = nameOf(s.body);
      li.append(element('span', plainText(shown), 'option-body'));
      if (s.name && !loose(shown).includes(loose(s.name))) li.append(' ', element('span', `(${plainText(s.name)})`, 'option-name'));
      return li;
    }));
    active = -1;
    input.removeAttribute('aria-activedescendant');
    open(found.length > 0);
    none.textContent = found.length || input.value.trim() === '' ? '' : 'No camera by that name is known to Tallybrook yet. Try another of its names, or read a photo it took.';
  };
  const suggest = () => {
    const text = input.value;
    const mine = ++typed;
    if (text.trim() === '') return show([]);
    if (ready) {
      let found = [];
      try {
        found = checkedSuggestions(askNow('tb_camera_suggest', text, kSuggestions));
      } catch { /* no suggestions */ }
      return show(found);
    }
    // Typed before the module had loaded: once it has, unless more was typed.
    lookupExports().then(() => { if (mine === typed) suggest(); }, () => {
      none.textContent = 'The camera finder could not be loaded. Reload the page to try again.';
    });
  };
  const choose = (i) => {
    const chosen = options[i];
    if (!chosen) return;
    input.value = nameOf(chosen.body);
    open(false);
    onChoose(chosen.body);
  };

  input.addEventListener('input', suggest);
  input.addEventListener('keydown', (event) => {
    const count = options.length;
    const isOpen = !list.hidden;
    switch (event.key) {
      case 'ArrowDown':
        if (!count) return;
        event.preventDefault();
        if (!isOpen) open(true);
        if (event.altKey) return;
        setActive(active < 0 || active >= count - 1 ? 0 : active + 1);
        break;
      case 'ArrowUp':
        if (!count) return;
        event.preventDefault();
        if (!isOpen) open(true);
        setActive(active <= 0 ? count - 1 : active - 1);
        break;
      case 'Enter':
        if (!isOpen || !count) return;
        event.preventDefault();
        choose(active >= 0 ? active : 0);
        break;
      case 'Escape':
        event.preventDefault();
        if (isOpen) open(false);
        else {
          input.value = '';
          show([]);
        }
        break;
      case 'Tab':
        open(false);
        break;
      default:
    }
  });
  // A press on a suggestion keeps the focus in the field; the click then chooses it.
  list.addEventListener('mousedown', (event) => event.preventDefault());
  list.addEventListener('click', (event) => {
    const li = event.target.closest('[role="option"]');
    if (li) choose([...list.children].indexOf(li));
  });
  input.addEventListener('blur', () => open(false));
}
