// The Debian package: made from the test build with CPack, read with dpkg-deb, unpacked into a
// scratch root and started from there in a window.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { buildDir } from '../support/config.mjs';
import { startDisplay, startKestro } from './harness.mjs';

const run = promisify(execFile);
const APP_ID = 'com.ostravelle.kestro';

describe('Debian package', () => {
  let work, deb;
  before(async () => {
    work = mkdtempSync(join(tmpdir(), 'kestro-deb-'));
    await run('cpack', ['-G', 'DEB', '-B', join(work, 'out')], { cwd: buildDir, maxBuffer: 1 << 24 });
    const name = readdirSync(join(work, 'out')).find((f) => f.endsWith('.deb'));
    assert.ok(name, 'cpack made a .deb');
    deb = join(work, 'out', name);
  });
  after(() => rmSync(work, { recursive: true, force: true }));

  test('names the program, its version and the Debian packages it needs', async () => {
    const { stdout: info } = await run('dpkg-deb', ['--field', deb, 'Package', 'Version', 'Architecture', 'Depends']);
    assert.match(info, /^Package: kestro$/m);
    assert.match(info, /^Version: 0\.3\.18$/m);
    assert.match(info, /^Architecture: amd64$/m);
    const depends = /^Depends: (.*)$/m.exec(info)[1].split(/,\s*/).map((d) => d.split(' ')[0]);
    for (const needed of ['libqt6webenginecore6', 'libqt6webenginecore6-bin', 'qt6-qpa-plugins', 'libqt6webchannel6', 'libqt6dbus6',
      'libcurl4', 'libsodium23', 'libbrotli1', 'libc6', 'libstdc++6']) {
      assert.ok(depends.includes(needed), `${needed} in ${depends.join(', ')}`);
    }
  });

  test('holds the program, its desktop entry and its icons', async () => {
    const { stdout: listing } = await run('dpkg-deb', ['--contents', deb]);
    const files = listing.split('\n').map((l) => l.split(/\s+/).pop()).filter((f) => f && !f.endsWith('/'));
    const expected = [
      './usr/bin/kestro',
      `./usr/share/applications/${APP_ID}.desktop`,
      `./usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`,
      ...[16, 24, 32, 48, 64, 256].map((n) => `./usr/share/icons/hicolor/${n}x${n}/apps/${APP_ID}.png`),
    ];
    assert.deepEqual(files.sort(), expected.sort());
    assert.match(listing, /-rwxr-xr-x root\/root .* \.\/usr\/bin\/kestro/);
  });

  test('unpacked, its desktop entry names the program and the program opens its window', async () => {
    const root = join(work, 'root');
    await run('dpkg', ['-x', deb, root]);
    const entry = readFileSync(join(root, `usr/share/applications/${APP_ID}.desktop`), 'utf8');
    assert.match(entry, /^Exec=kestro$/m);
    assert.match(entry, new RegExp(`^Icon=${APP_ID}$`, 'm'));
    assert.match(entry, /^Type=Application$/m);

    const screen = await startDisplay();
    let app;
    try {
      app = await startKestro(screen, { program: join(root, 'usr/bin/kestro') });
      await app.session.waitFor(`location.href === 'kestro://app/messenger/'`);
      assert.equal(await app.session.evaluate('document.title'), 'Kestro');
    } finally {
      await app?.stop();
      await screen.stop();
    }
  });
});
