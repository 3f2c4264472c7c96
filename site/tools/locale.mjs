// The environment every browser of the tests and screenshots starts with: the caller's, with a
// UTF-8 locale in place of whatever locale it has or lacks. Browsers turn file names to and from
// bytes through the locale; under the POSIX locale (no LANG, as in a fresh Debian container's
// root shell) Chromium never delivers a chosen file whose name is not ASCII, and a test that
// waits for it waits forever. One fixed locale also keeps what the pages see the same on every
// machine. C.UTF-8 is built into Debian's C library.
export function browserEnvironment(env = process.env) {
  const kept = Object.entries(env).filter(([name]) => name !== 'LANG' && name !== 'LANGUAGE' && !name.startsWith('LC_'));
  return { ...Object.fromEntries(kept), LANG: 'C.UTF-8' };
}
