// Reading a Canon or Fujifilm camera over USB from this page, in browsers with WebUSB. The reading
// is the program's own C++ in reader.wasm (its PTP session and Canon and Fujifilm readers); this
// file carries its transfers to WebUSB and back: the module asks through its imports, the page
// answers once the promise settles, and the module's coroutines go on (no JSPI, no Asyncify).

// Still-image cameras (PTP): class 6, subclass 1, protocol 1.
import { cString, readerModule, stubImports } from './photos.js';

const kFilters = [{ classCode: 6, subclassCode: 1, protocolCode: 1 }];
const kFujifilm = 0x04cb;
const kMaxJson = 256 * 1024;
const Status = { ok: 0, stall: 1, babble: 2, disconnected: 3, timedOut: 4, aborted: 5 };
// Time for open, selectConfiguration, claimInterface or close; for the answers on leaving.
const kStepMs = 5000;
const kLeaveMs = 1000;

export const usbAvailable = () => typeof navigator.usb?.requestDevice === 'function';

// 'mac', 'windows', 'linux', 'chromeos', 'android' or ''.
export function system() {
  const platform = (navigator.userAgentData?.platform ?? '').toLowerCase();
  const agent = navigator.userAgent;
  if (platform === 'android' || /Android/.test(agent)) return 'android';
  if (platform === 'chrome os' || platform === 'chromeos' || /CrOS/.test(agent)) return 'chromeos';
  if (platform === 'macos' || /Macintosh|Mac OS X/.test(agent)) return 'mac';
  if (platform === 'windows' || /Windows/.test(agent)) return 'windows';
  if (platform === 'linux' || /Linux/.test(agent)) return 'linux';
  return '';
}

// What helps when the browser cannot take the camera, on each system.
export function claimHelp(os, vendorId) {
  const steps = {
    mac: 'On a Mac, quit Photos, Image Capture and Preview: macOS hands a camera to them as soon as it is plugged in. Then click "Read a camera over USB" again. If it still fails, quit the system\'s camera service too: open Activity Monitor, search for ptpcamerad and quit it. On a Mac laptop with Apple silicon, allow the accessory to connect when macOS asks.',
    linux: 'On Linux, eject the camera in your file manager (the desktop opens a camera as soon as it is plugged in), then click "Read a camera over USB" again. If it still fails, your user may not be allowed to use the device: a udev rule for the camera grants it. Chromium installed as a snap also needs: sudo snap connect chromium:raw-usb.',
    chromeos: 'On a Chromebook, eject the camera in the Files app, then click "Read a camera over USB" again.',
    android: 'On Android, if the phone asked which app should open the camera, unplug the camera, plug it back in and choose Chrome, or allow Chrome to use it when asked.',
  };
  const lines = [steps[os] ?? 'Close any other program that uses the camera, then try again.'];
  if (vendorId === kFujifilm) lines.push(fujifilmHelp);
  return lines;
}

export const fujifilmHelp = 'On a Fujifilm camera, set the USB connection in the camera\'s menu to a PTP mode ("USB RAW CONV./BACKUP RESTORE" or "PC shoot"), not card reader or webcam.';

export const noCameraOffered = 'The browser found no camera. Check that the camera is switched on, connected by its USB cable and set to a camera (PTP) USB mode, then try again.';

// A rejected transfer: the camera gone, or the browser no longer letting the page use it.
const rejected = (error) => (error?.name === 'NetworkError' || error?.name === 'NotFoundError' ? Status.disconnected : Status.aborted);

// 'ok', the promise's error, or 'timed out' after ms.
function within(promise, ms) {
  let timer;
  const limit = new Promise((resolve) => { timer = setTimeout(() => resolve('timed out'), ms); });
  return Promise.race([promise.then(() => 'ok', (error) => error), limit]).finally(() => clearTimeout(timer));
}

// The camera's PTP interface and its endpoints, or null.
function stillImageInterface(device) {
  for (const iface of device.configuration?.interfaces ?? []) {
    for (const alt of iface.alternates) {
      if (alt.interfaceClass !== 6 || alt.interfaceSubclass !== 1 || alt.interfaceProtocol !== 1) continue;
      const bulkIn = alt.endpoints.find((e) => e.type === 'bulk' && e.direction === 'in');
      const bulkOut = alt.endpoints.find((e) => e.type === 'bulk' && e.direction === 'out');
      if (bulkIn && bulkOut) return { number: iface.interfaceNumber, alternate: alt.alternateSetting, bulkIn, bulkOut };
    }
  }
  return null;
}

const isText = (t) => typeof t === 'string';

// The module's JSON, checked member by member.
function checkedResult(json) {
  const r = JSON.parse(json);
  const texts = ['make', 'model', 'firmware', 'serial', 'source', 'message', 'link'].every((k) => isText(r?.[k]));
  if (!texts || typeof r.ok !== 'boolean' || !Number.isInteger(r.count) || !Array.isArray(r.log) || !r.log.every(isText))
    throw new Error('unexpected answer');
  if (r.ok && !r.link.startsWith('#reading=')) throw new Error('unexpected link');
  return r;
}

// Runs the module's reading over a claimed interface; resolves to its checked result.
async function runReading(module, device, iface) {
  let x;
  let settle;
  const finished = new Promise((resolve, reject) => { settle = { resolve, reject }; });
  // The last control transfer: a halt is cleared only once it settled.
  let control = Promise.resolve();

  const complete = (id, status, data) => {
    try {
      const bytes = data ? new Uint8Array(data.buffer, data.byteOffset, data.byteLength) : new Uint8Array(0);
      const at = x.tb_usb_buffer(bytes.length);
      if (!at && bytes.length) throw new Error('answer too large');
      new Uint8Array(x.memory.buffer, at, bytes.length).set(bytes);
      x.tb_usb_complete(id, status, bytes.length);
      if (x.tb_usb_done()) settle.resolve(checkedResult(cString(x.memory, x.tb_usb_result_json(), kMaxJson)));
    } catch (error) {
      settle.reject(error);
    }
  };
  // Each answer, with its request's id, comes from a promise: never inside the import that asked.
  // The first of the answer and the time limit is given.
  const answer = (id, promise, timeoutMs) => {
    let given = false;
    const give = (status, data) => {
      if (given) return;
      given = true;
      clearTimeout(timer);
      complete(id, status, data);
    };
    const timer = setTimeout(() => give(Status.timedOut, null), timeoutMs);
    promise.then((result) => {
      give(result.status === 'ok' ? Status.ok : result.status === 'stall' ? Status.stall : Status.babble, result.data ?? null);
    }, (error) => give(rejected(error), null));
  };
  const copy = (at, length) => new Uint8Array(x.memory.buffer, at, length).slice();
  const setup = (request) => ({ requestType: 'class', recipient: 'interface', request, value: 0, index: iface.number });
  const onControl = (promise) => {
    control = promise.then(() => {}, () => {});
    return promise;
  };

  const env = {
    tb_usb_bulk_out: (id, at, length, ms) => answer(id, device.transferOut(iface.bulkOut.endpointNumber, copy(at, length)), ms),
    tb_usb_bulk_in: (id, length, ms) => answer(id, device.transferIn(iface.bulkIn.endpointNumber, length), ms),
    tb_usb_control_in: (id, request, length, ms) => answer(id, onControl(device.controlTransferIn(setup(request), length)), ms),
    tb_usb_control_out: (id, request, at, length, ms) => answer(id, onControl(device.controlTransferOut(setup(request), copy(at, length))), ms),
    tb_usb_clear_halt: (id, isIn, ms) => answer(id, onControl(control.then(() => device.clearHalt(isIn ? 'in' : 'out',
      (isIn ? iface.bulkIn : iface.bulkOut).endpointNumber)).then(() => ({ status: 'ok' }))), ms),
    tb_usb_sleep: (id, ms) => answer(id, new Promise((resolve) => setTimeout(() => resolve({ status: 'ok' }), ms)), ms + 60000),
    tb_usb_now: () => performance.now(),
  };
  ({ exports: x } = await WebAssembly.instantiate(module, stubImports(module, env)));
  x._initialize?.();
  leaving = () => leave(device, iface, x);

  const manufacturer = new TextEncoder().encode(device.manufacturerName ?? '');
  const product = new TextEncoder().encode(device.productName ?? '');
  const at = x.tb_usb_buffer(manufacturer.length + product.length);
  new Uint8Array(x.memory.buffer, at, manufacturer.length + product.length).set([...manufacturer, ...product]);
  x.tb_usb_start(device.vendorId, iface.bulkIn.packetSize, manufacturer.length, product.length);
  if (x.tb_usb_done()) settle.resolve(checkedResult(cString(x.memory, x.tb_usb_result_json(), kMaxJson)));
  return finished;
}

// Leaving mid-reading: the commands that leave the camera as found go out at once, each with a
// read for its answer; then the device is closed.
function leave(device, iface, x) {
  const at = x.tb_usb_leave();
  const bytes = new Uint8Array(x.memory.buffer, at, x.tb_usb_leave_length()).slice();
  const sent = [];
  for (let i = 0; i + 12 <= bytes.length;) {
    const length = new DataView(bytes.buffer, i, 4).getUint32(0, true);
    if (length < 12 || i + length > bytes.length) break;
    sent.push(device.transferOut(iface.bulkOut.endpointNumber, bytes.slice(i, i + length)).catch(() => {}));
    sent.push(device.transferIn(iface.bulkIn.endpointNumber, iface.bulkIn.packetSize).catch(() => {}));
    i += length;
  }
  within(Promise.allSettled(sent), kLeaveMs).then(() => device.close()).catch(() => {});
}

// One reading of the device the visitor chose. Resolves to { result } (the module's answer) or
// { problem, help } in words; never rejects.
async function readDevice(device) {
  let module;
  try {
    module = await readerModule();
  } catch {
    return { problem: 'The camera reader could not be loaded. Reload the page and try again.', help: [] };
  }
  const unplugged = { problem: 'The camera was unplugged before it could be read. Plug it back in and try again.', help: [] };
  const help = claimHelp(system(), device.vendorId);
  // Chromium reports every failure to open as a permission error.
  const cannotOpen = { problem: 'The browser could not open the camera: the system or another program keeps it.', help };
  const opening = device.open();
  const opened = await within(opening, kStepMs);
  if (opened !== 'ok') {
    if (opened === 'timed out') opening.then(() => device.close()).catch(() => {});
    return opened?.name === 'NotFoundError' ? unplugged : cannotOpen;
  }
  try {
    if (device.configuration === null) {
      const chosen = await within(device.selectConfiguration(1), kStepMs);
      if (chosen !== 'ok') return chosen?.name === 'NotFoundError' ? unplugged : cannotOpen;
    }
    const iface = stillImageInterface(device);
    if (!iface) {
      return { problem: 'This device has no camera connection (PTP) the browser can use.', help: device.vendorId === kFujifilm ? [fujifilmHelp] : [] };
    }
    const claimed = await within(device.claimInterface(iface.number)
      .then(() => (iface.alternate !== 0 ? device.selectAlternateInterface(iface.number, iface.alternate) : undefined)), kStepMs);
    if (claimed !== 'ok') {
      if (claimed?.name === 'NotFoundError') return unplugged;
      return { problem: 'The browser could not take the camera: another program is using it.', help };
    }
    const result = await runReading(module, device, iface);
    return { result };
  } catch {
    return { problem: 'Something went wrong while reading the camera. Unplug it, plug it back in and try again.', help: [] };
  } finally {
    leaving = null;
    await within(device.close(), kStepMs);
  }
}

// While a reading runs: what leaving the page does for it.
let leaving = null;
addEventListener('pagehide', () => {
  const leave = leaving;
  leaving = null;
  try { leave?.(); } catch { /* the page is going */ }
});

// Sets up the button: onStart(device) before each reading, onResult({ result } | { problem, help })
// after it. The chooser opens straight from the click (a user gesture).
export function setUpUsbButton(button, { onStart, onResult }) {
  let busy = false;
  button.addEventListener('click', async () => {
    if (busy) return;
    busy = true;
    button.disabled = true;
    try {
      let device;
      try {
        device = await navigator.usb.requestDevice({ filters: kFilters });
      } catch (error) {
        // "No device selected.": the visitor closed the chooser. Else it had no camera.
        if (error.name === 'NotFoundError' && /no device selected/i.test(error.message ?? '')) return;
        onResult(error.name === 'NotFoundError' ? { problem: noCameraOffered, help: [fujifilmHelp] }
          : { problem: 'The browser did not offer a camera to choose.', help: [] });
        return;
      }
      onStart(device);
      onResult(await readDevice(device));
    } finally {
      busy = false;
      button.disabled = false;
    }
  });
}
