// Builds the interface folder that the asset table is made from: copies www/, bundles the page
// code and the page libraries. Usage:
//   node web/build.mjs --out DIR --relays "wss://a,wss://b" --gateway https://host [--stun stun:host:port]
//     [--blossom "https://files.a,https://files.b"]
import { build } from 'esbuild';
import { cpSync, mkdirSync, rmSync, existsSync, copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const { values } = parseArgs({
  options: {
    out: { type: 'string' },
    relays: { type: 'string' },
    gateway: { type: 'string' },
    stun: { type: 'string' },
    blossom: { type: 'string' },
  },
});
if (!values.out || values.relays === undefined || values.gateway === undefined) {
  console.error('usage: node web/build.mjs --out DIR --relays LIST --gateway URL');
  process.exit(2);
}
const out = values.out;
const relays = values.relays.split(',').map((s) => s.trim()).filter(Boolean);
const blossom = (values.blossom ?? '').split(',').map((s) => s.trim()).filter(Boolean);

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
cpSync(join(root, 'www'), out, { recursive: true });
// The mark is served under two names from one stored stream.
copyFileSync(join(out, 'assets/favicon.svg'), join(out, 'assets/mark.svg'));

// The engine level (package.json's browserslist) and what the engine lacks that bundled code,
// a library's included, calls: each such member is replaced by the page's own version from
// web/shared/engine-level.js in every bundle that names it.
const { esbuildTargets } = await import('../tools/build/engine-level.mjs');
const engineLevel = {
  target: esbuildTargets,
  inject: [join(root, 'web/shared/engine-level.js')],
  define: { 'URL.canParse': 'urlCanParse' },
};

const define = {
  ...engineLevel.define,
  KESTRO_DEFAULT_RELAYS: JSON.stringify(relays),
  KESTRO_GATEWAY_BASE: JSON.stringify(values.gateway.replace(/\/+$/, '')),
  // The STUN server of calls when the gateway names no ICE servers (the bridge's getTurnConfig).
  KESTRO_DEFAULT_STUN: JSON.stringify((values.stun ?? '').trim()),
  // The Blossom servers files are uploaded to until the user names others.
  KESTRO_DEFAULT_BLOSSOM: JSON.stringify(blossom),
};

// Page scripts: plain scripts, one closed scope each. Page libraries stay outside them and are
// loaded at first use with import() from ./lib/ on the page's own origin.
const scripts = [
  ['bridge/main.js', 'messenger/shim.js'],
  ['panel/main.js', 'messenger/panel.js'],
  ['call/main.js', 'messenger/call.js'],
  // Worker that derives password-wrap keys off the page's main thread.
  ['bridge/vault/scrypt-worker.js', 'messenger/scrypt-worker.js'],
  // Worker that opens gift wraps on the WebAssembly curve library.
  ['bridge/unwrap/worker.js', 'messenger/unwrap-worker.js'],
  // Worker that decodes received pictures on WebAssembly decoders it carries itself.
  ['bridge/files/picture-worker.js', 'messenger/picture-worker.js'],
];

// tiny-secp256k1 loads its WebAssembly through an ES-module import of the .wasm file; the worker
// carries the bytes itself instead and compiles them when it starts (nothing is fetched).
const secpWasm = {
  name: 'secp256k1-wasm',
  setup(b) {
    b.onLoad({ filter: /tiny-secp256k1[\\/]lib[\\/]wasm_loader(\.browser)?\.js$/ }, (args) => ({
      resolveDir: dirname(args.path),
      contents: `import bytes from './secp256k1.wasm';
import * as rand from './rand.browser.js';
import * as validate_error from './validate_error.js';
const imports = { './rand.js': rand, './validate_error.js': validate_error };
export default new WebAssembly.Instance(new WebAssembly.Module(bytes), imports).exports;`,
    }));
  },
};
for (const [entry, target] of scripts) {
  if (!existsSync(join(root, 'web', entry))) continue;
  await build({
    entryPoints: [join(root, 'web', entry)],
    outfile: join(out, target),
    bundle: true,
    format: 'iife',
    target: engineLevel.target,
    inject: engineLevel.inject,
    charset: 'utf8',
    legalComments: 'none',
    define,
    external: ['./lib/*'],
    plugins: [secpWasm],
    loader: { '.wasm': 'binary' },
    logLevel: 'warning',
  });
}

// `nostr-tools-curve` is the curve module of the page's Nostr library, the very copy it uses (its
// own dependency, which need not be the copy the project resolves by that name).
const nostrCurve = {
  name: 'nostr-curve',
  setup(b) {
    b.onResolve({ filter: /^nostr-tools-curve$/ }, async () => {
      const found = await b.resolve('@noble/curves/secp256k1', { kind: 'import-statement', resolveDir: join(root, 'node_modules/nostr-tools/lib') });
      return found.errors.length ? { errors: found.errors } : { path: found.path };
    });
  },
};

// Page libraries as ES modules, one file each, minified.
await build({
  entryPoints: {
    nostr: join(root, 'web/lib/nostr-page.js'),
    hashes: join(root, 'web/lib/hashes.js'),
    bip39: join(root, 'web/lib/bip39.js'),
    qrcode: join(root, 'web/lib/qrcode.js'),
    vcard: join(root, 'web/lib/vcard.js'),
    blossom: join(root, 'web/lib/blossom.js'),
  },
  outdir: join(out, 'messenger/lib'),
  bundle: true,
  splitting: false,
  format: 'esm',
  target: engineLevel.target,
  inject: engineLevel.inject,
  define: engineLevel.define,
  charset: 'utf8',
  minify: true,
  legalComments: 'none',
  plugins: [nostrCurve],
  logLevel: 'warning',
});

// Every document carries the content security policy (tools/build/csp.mjs).
const { applyPolicy } = await import('../tools/build/csp.mjs');
applyPolicy(out, { relays, gateway: values.gateway });
