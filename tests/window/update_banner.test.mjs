// The real program finds a newer release at launch: a local HTTPS update server (its CA made
// now and trusted only by the test build) answers the launch check, and the page receives the
// "available" event on the updater channel.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { promisify } from 'node:util';
import { buildDir, ports } from '../support/config.mjs';
import { startDisplay, startKestro } from './harness.mjs';

const run = promisify(execFile);

// A CA at the path the test build trusts, and a certificate for 127.0.0.1 signed by it.
async function makeCertificates() {
  const caDir = join(buildDir, 'test-ca');
  mkdirSync(caDir, { recursive: true });
  const work = mkdtempSync(join(tmpdir(), 'kestro-upd-cert-'));
  const f = (name) => join(work, name);
  const ec = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes'];
  writeFileSync(f('server.ext'), 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1\n');
  await run('openssl', ['req', '-x509', ...ec, '-days', '2', '-subj', '/CN=Kestro window test CA',
    '-keyout', f('ca.key'), '-out', f('ca.pem')]);
  await run('openssl', ['req', ...ec, '-subj', '/CN=127.0.0.1', '-keyout', f('server.key'), '-out', f('server.csr')]);
  await run('openssl', ['x509', '-req', '-days', '2', '-in', f('server.csr'), '-CA', f('ca.pem'), '-CAkey', f('ca.key'),
    '-CAcreateserial', '-extfile', f('server.ext'), '-out', f('server.pem')]);
  writeFileSync(join(caDir, 'ca.pem'), readFileSync(f('ca.pem')));
  const certs = { key: readFileSync(f('server.key')), cert: readFileSync(f('server.pem')) };
  rmSync(work, { recursive: true, force: true });
  return certs;
}

// Signs `data` with the test build's updater key (made by tools/configure-test-build.sh) under
// `trustedComment`; returns base64 of the signature file.
async function signPackage(data, trustedComment) {
  const work = mkdtempSync(join(tmpdir(), 'kestro-upd-sign-'));
  try {
    writeFileSync(join(work, 'package'), data);
    await run('minisign', ['-S', '-s', join(buildDir, 'test-update-key', 'key.sec'), '-m', join(work, 'package'),
      '-x', join(work, 'package.minisig'), '-t', trustedComment]);
    return readFileSync(join(work, 'package.minisig')).toString('base64');
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

// The update server, answering the manifest at once: the launch check may well finish before
// the panel has subscribed, and its answer must still reach the banner. `offer.manifest` and
// `offer.packages` (path → bytes) may change between checks.
async function startUpdateServer(certs, offer) {
  const requests = [];
  const server = createServer(certs, (req, res) => {
    requests.push({ path: req.url, accept: req.headers.accept });
    if (offer.packages?.[req.url]) {
      res.writeHead(200, { 'content-type': 'application/octet-stream' });
      return res.end(offer.packages[req.url]);
    }
    if (req.url !== '/kestro-desktop/latest.json') {
      res.writeHead(404);
      return res.end();
    }
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify(offer.manifest));
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(ports.https, '127.0.0.1', resolve);
  });
  return {
    requests,
    stop: () => {
      server.closeAllConnections();
      return new Promise((r) => server.close(r));
    },
  };
}

describe('update check in the real window', () => {
  let screen, app, updates, offer;
  before(async () => {
    const manifest = {
      version: '0.4.0',
      notes: 'Window test release',
      pub_date: '2025-01-02T03:04:05Z',
      platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${ports.https}/kestro-0.4.0.run`, signature: 'c2ln' } },
    };
    offer = { manifest };
    updates = await startUpdateServer(await makeCertificates(), offer);
    screen = await startDisplay();
    app = await startKestro(screen);
  });
  after(async () => {
    await app?.stop();
    await screen?.stop();
    await updates?.stop();
  });

  test('the launch check shows the newer release in the banner', async () => {
    await app.session.waitFor(`location.href === 'kestro://app/messenger/'`);
    await app.session.waitFor(`!document.getElementById('updaterBanner').hidden`, 20000);
    assert.equal(await app.session.evaluate(`document.getElementById('updTitle').textContent`),
      'Kestro 0.4.0 is available');
    assert.equal(await app.session.evaluate(`document.getElementById('updSub').textContent`), 'Window test release');
    // One launch check, asking for JSON.
    assert.deepEqual(updates.requests, [{ path: '/kestro-desktop/latest.json', accept: 'application/json' }]);
  });

  test('a check on request resolves null after its event', async () => {
    const answer = await app.session.evaluate(`(async () => {
      window.__updaterEvents = [];
      await window.kestroHost.listen('kestro-updater', (e) => window.__updaterEvents.push(e));
      const result = await window.kestroHost.invoke('check_for_update_now');
      return { result, events: window.__updaterEvents.map((e) => e.payload.state) };
    })()`);
    assert.deepEqual(answer, { result: null, events: ['available'] });
  });

  test('an older signed release offered as newer is refused before anything is saved or run', async () => {
    const marker = join(mkdtempSync(join(tmpdir(), 'kestro-upd-run-')), 'ran');
    const pkg = Buffer.from(`#!/bin/sh\ntouch '${marker}'\n`);
    // A genuine release 0.3.0 package and signature, re-labelled 0.4.0 by whoever controls the manifest.
    const signature = await signPackage(pkg, 'timestamp:1767225600\tfile:kestro.run\tversion:0.3.0');
    offer.packages = { '/kestro-0.3.0.run': pkg };
    offer.manifest = {
      ...offer.manifest,
      platforms: { 'linux-x86_64': { url: `https://127.0.0.1:${ports.https}/kestro-0.3.0.run`, signature } },
    };
    const answer = await app.session.evaluate(`(async () => {
      window.__updaterEvents = [];
      await window.kestroHost.listen('kestro-updater', (e) => window.__updaterEvents.push(e.payload));
      try {
        await window.kestroHost.invoke('install_update');
        return { installed: true };
      } catch (e) {
        return { error: String(e?.message ?? e), last: window.__updaterEvents.at(-1) };
      }
    })()`);
    const refusal = 'the package is signed as version 0.3.0, not as the offered 0.4.0';
    assert.equal(answer.error, refusal);
    assert.deepEqual(answer.last, { state: 'failed', message: refusal });
    assert.ok(updates.requests.some((r) => r.path === '/kestro-0.3.0.run'), 'the package was fetched and checked');
    assert.equal(existsSync(marker), false, 'the package never ran');
    rmSync(dirname(marker), { recursive: true, force: true });
  });
});
