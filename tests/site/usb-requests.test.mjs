// The page's module (reader.wasm) at its USB boundary, without a browser: the requests it makes
// through its imports, and which answers resume them. An answer resumes only the request whose
// id it carries; a page going away gets the commands that leave the camera as found, and the
// reading sends nothing after them.
//
// Alone: bash scripts/site-test tests/site/usb-requests.test.mjs
import { before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const repo = join(dirname(fileURLToPath(import.meta.url)), '../..');
const siteDir = process.env.TB_SITE_DIR ?? join(repo, 'build/site-tests/site');
const kOk = 0;
const kCanon = 0x04a9;

let module;
before(async () => {
  if (!process.env.TB_SITE_DIR) execFileSync('bash', [join(repo, 'scripts/site'), '--build', siteDir], { stdio: ['ignore', 'inherit', 'inherit'] });
  module = await WebAssembly.compile(readFileSync(join(siteDir, 'reader.wasm')));
});

// A container as the camera sends it: length, type, code, transaction, then 32-bit parameters.
const container = (type, code, transaction, params = []) => {
  const bytes = new Uint8Array(12 + 4 * params.length);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, bytes.length, true);
  view.setUint16(4, type, true);
  view.setUint16(6, code, true);
  view.setUint32(8, transaction, true);
  params.forEach((p, i) => view.setUint32(12 + 4 * i, p, true));
  return bytes;
};
const decode = (bytes) => {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return { length: view.getUint32(0, true), type: view.getUint16(4, true), code: view.getUint16(6, true), transaction: view.getUint32(8, true) };
};

// A fresh instance whose imports only note each request; the test answers them by hand.
async function reading() {
  const requests = [];
  let x;
  const note = (kind) => (id, ...rest) => requests.push({ kind, id, rest });
  const own = {
    tb_usb_bulk_out: (id, at, length) => requests.push({ kind: 'out', id, bytes: new Uint8Array(x.memory.buffer, at, length).slice() }),
    tb_usb_bulk_in: note('in'), tb_usb_control_in: note('control in'), tb_usb_control_out: note('control out'),
    tb_usb_clear_halt: note('clear halt'), tb_usb_sleep: note('sleep'), tb_usb_now: () => 0,
  };
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    imports[from] ??= {};
    imports[from][name] = own[name] ?? (() => 0);
  }
  ({ exports: x } = await WebAssembly.instantiate(module, imports));
  x._initialize?.();
  const answer = (id, bytes = new Uint8Array(0), status = kOk) => {
    new Uint8Array(x.memory.buffer, x.tb_usb_buffer(bytes.length), bytes.length).set(bytes);
    x.tb_usb_complete(id, status, bytes.length);
  };
  x.tb_usb_buffer(0);
  x.tb_usb_start(kCanon, 512, 0, 0);
  return { x, requests, answer };
}

test('an answer resumes only the request whose id it carries', async () => {
  const { x, requests, answer } = await reading();
  assert.equal(requests.length, 1);
  const [open] = requests;
  assert.equal(open.kind, 'out');
  assert.equal(decode(open.bytes).code, 0x1002);
  // Another id, and id 0: nothing resumes.
  answer(open.id + 1);
  answer(0);
  assert.equal(requests.length, 1);
  answer(open.id);
  assert.equal(requests.length, 2);
  const read = requests[1];
  assert.equal(read.kind, 'in');
  assert.notEqual(read.id, open.id);
  // The command's answer again, late, carrying OpenSession's response: it belongs to no one waiting.
  answer(open.id, container(3, 0x2001, 0));
  assert.equal(requests.length, 2);
  answer(read.id, container(3, 0x2001, 0));
  assert.equal(requests.length, 3);
  assert.equal(decode(requests[2].bytes).code, 0x1001, 'GetDeviceInfo next');
  assert.equal(x.tb_usb_done(), 0);
});

test('leaving mid-reading gives CloseSession after the last transaction, and nothing is sent afterwards', async () => {
  const { x, requests, answer } = await reading();
  answer(requests[0].id);
  answer(requests[1].id, container(3, 0x2001, 0));
  const getDeviceInfo = requests[2];
  assert.equal(decode(getDeviceInfo.bytes).transaction, 1);

  const at = x.tb_usb_leave();
  const leaving = new Uint8Array(x.memory.buffer, at, x.tb_usb_leave_length()).slice();
  assert.deepEqual(decode(leaving), { length: 12, type: 1, code: 0x1003, transaction: 2 });
  assert.equal(leaving.length, 12);
  x.tb_usb_leave();
  assert.equal(x.tb_usb_leave_length(), 0, 'asked again: already left, nothing more');

  const before = requests.length;
  answer(getDeviceInfo.id);
  for (let i = before; i < requests.length; i++) assert.notEqual(requests[i].kind, 'out', 'nothing sent after leaving');
  assert.equal(x.tb_usb_done(), 1);
});
