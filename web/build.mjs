// Builds the interface folder that the asset table is made from: copies www/, bundles the page
// code and the page libraries. Usage:
//   node web/build.mjs --out DIR --relays "wss://a,wss://b" --gateway https://host
import { build } from 'esbuild';
import { cpSync, mkdirSync, rmSync, existsSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: { out: { type: 'string' }, relays: { type: 'string' }, gateway: { type: 'string' } },
});
if (!values.out || values.relays === undefined || values.gateway === undefined) {
  console.error('usage: node web/build.mjs --out DIR --relays LIST --gateway URL');
  process.exit(2);
}
const out = values.out;
const relays = values.relays.split(',').map((s) => s.trim()).filter(Boolean);

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
cpSync(join(root, 'www'), out, { recursive: true });
// The mark is served under two names from one stored stream.
copyFileSync(join(out, 'assets/favicon.svg'), join(out, 'assets/mark.svg'));

const define = {
  KESTRO_DEFAULT_RELAYS: JSON.stringify(relays),
  KESTRO_GATEWAY_BASE: JSON.stringify(values.gateway.replace(/\/+$/, '')),
};

// Page scripts: plain scripts, one closed scope each. Page libraries stay outside them and are
// loaded at first use with import() from ./lib/ on the page's own origin.
const scripts = [
  ['bridge/main.js', 'messenger/shim.js'],
  ['panel/main.js', 'messenger/panel.js'],
  ['call/main.js', 'messenger/call.js'],
  // Worker that derives password-wrap keys off the page's main thread.
  ['bridge/vault/scrypt-worker.js', 'messenger/scrypt-worker.js'],
];
for (const [entry, target] of scripts) {
  if (!existsSync(join(root, 'web', entry))) continue;
  await build({
    entryPoints: [join(root, 'web', entry)],
    outfile: join(out, target),
    bundle: true,
    format: 'iife',
    target: 'chrome100',
    charset: 'utf8',
    legalComments: 'none',
    define,
    external: ['./lib/*'],
    logLevel: 'warning',
  });
}

// Page libraries as ES modules, one file each, minified.
await build({
  entryPoints: {
    nostr: join(root, 'web/lib/nostr.js'),
    hashes: join(root, 'web/lib/hashes.js'),
    bip39: join(root, 'web/lib/bip39.js'),
    qrcode: join(root, 'web/lib/qrcode.js'),
    vcard: join(root, 'web/lib/vcard.js'),
  },
  outdir: join(out, 'messenger/lib'),
  bundle: true,
  splitting: false,
  format: 'esm',
  target: 'chrome100',
  charset: 'utf8',
  minify: true,
  legalComments: 'none',
  logLevel: 'warning',
});
