// The page keeps to the window's engine (package.json's browserslist, Chromium 102): the built
// page folder, bundles and libraries alike, passes the engine-level lint, and the lint does find
// what the engine lacks when a page file uses it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { buildDir } from '../../support/config.mjs';
import { chromiumLevel, engineBrowsers, esbuildTargets } from '../../../tools/build/engine-level.mjs';
import { lintEngineLevel } from '../../../tools/lint/engine-level.mjs';
import { urlCanParse } from '../../../web/shared/engine-level.js';

const listed = (findings) => findings.map((f) => `${f.file}:${f.line}: ${f.message}`);

test('the engine level is stated once and the bundler builds for it', () => {
  assert.deepEqual(engineBrowsers, ['chrome 102']);
  assert.deepEqual(esbuildTargets, ['chrome102']);
  assert.equal(chromiumLevel, 102);
});

test('the built page uses nothing newer than the engine', async () => {
  const www = join(buildDir, 'www');
  assert.ok(existsSync(join(www, 'messenger', 'shim.js')), `a built page folder at ${www}`);
  assert.deepEqual(listed(await lintEngineLevel(www)), []);
});

test("the panel document keeps structure only: its styles are the style files it links, each one linted", () => {
  const messenger = join(buildDir, 'www', 'messenger');
  const page = readFileSync(join(messenger, 'index.html'), 'utf8');
  assert.doesNotMatch(page, /<style\b/i, 'no <style> element');
  assert.doesNotMatch(page, /<[a-z][^>]*\sstyle\s*=/i, 'no style attribute');
  const linked = [...page.matchAll(/<link rel="stylesheet" href="styles\/([^"]+)">/g)].map((m) => m[1]);
  const files = readdirSync(join(messenger, 'styles')).filter((f) => f.endsWith('.css'));
  assert.ok(linked.includes('tokens.css'), `the tokens among ${linked}`);
  assert.deepEqual([...linked].sort(), [...files].sort(), 'every style file is linked, and every linked one is there');
});

// Page files with one thing each the engine lacks (or has, or tests for first), and what the lint
// says of them (empty: nothing).
const CASES = [
  ['messenger/lib/uses-can-parse.js', 'export const ok = (u) => URL.canParse(u);', [/URL\.canParse is newer than the engine \(Chromium 120/]],
  ['messenger/group.js', 'const g = Object.groupBy([1, 2], (n) => n % 2);', [/Object\.groupBy .*Chromium 117/]],
  ['messenger/resolvers.js', 'const { promise } = Promise.withResolvers();', [/Promise\.withResolvers .*Chromium 119/]],
  ['messenger/sorted.js', 'export const f = (list) => list.toSorted();', [/\.toSorted\(\) .*Chromium 110/]],
  ['messenger/sets.js', 'export const f = (a, b) => a.union(b);', [/\.union\(\) .*Chromium 122/]],
  ['messenger/iterator.js', 'export const f = (it) => Iterator.from(it);', [/Iterator\.from .*Chromium 122/]],
  ['messenger/regexp.js', 'export const re = /[\\p{L}--[a-z]]/v;', [/does not parse at the engine's level/]],
  ['messenger/page.css', '.a:has(.b) { color: red; }', [/the selector :has .*Chromium 105/]],
  ['messenger/nested.css', '.a { color: red; .b { color: blue; } }', [/a nested rule \("\.b"\)/]],
  ['messenger/container.css', '@container (min-width: 10px) { .a { color: red; } }', [/@container .*Chromium 105/]],
  ['messenger/index.html', '<style>\n.a { color: red; }\n.a:has(.b) { color: blue; }\n</style><p style="color: color-mix(in srgb, red, blue)">', [/:3: the selector :has/, /color-mix\(\)/]],
  // The panel's style files, and the sheets a document links or a sheet imports: each one a file of
  // the folder, or the lint says so.
  ['messenger/styles/thread.css', '.msg { color: red; }\n.msg:has(.b) { color: blue; }', [/:2: the selector :has .*Chromium 105/]],
  ['messenger/styles/imports.css', '@import "thread.css";\n@import url(gone.css);', [/:2: the style sheet "gone\.css" is not a file of the page folder/]],
  [
    'messenger/linked.html',
    '<link rel="stylesheet" href="styles/thread.css">\n<link rel="stylesheet" href="styles/missing.css?v=2">\n<link rel="stylesheet" href="/messenger/styles/imports.css">\n<link rel="stylesheet" href="https://cdn.example/x.css">\n<link rel="icon" href="none.svg">',
    [/:2: the style sheet "styles\/missing\.css\?v=2" is not a file/, /:4: the style sheet "https:\/\/cdn\.example\/x\.css" is not a file/],
  ],
  // What Chromium 102 has, what a file tests for first, and a name of its own.
  ['messenger/older.js', 'export const f = (l) => [l.findLast((x) => x), structuredClone(l), l.at(-1), Object.hasOwn(l, 0)];', []],
  ['messenger/tested.js', 'const hex = typeof Uint8Array.fromHex === "function"; export const f = (s) => (hex ? Uint8Array.fromHex(s) : null);', []],
  ['messenger/fallback.js', 'export const b = Uint8Array.fromBase64 || ((s) => s);', []],
  ['messenger/own.js', 'const URL = { canParse: () => true }; export const f = (u) => URL.canParse(u);', []],
  ['messenger/wasm-memory.js', 'export const f = (memory) => memory.grow(1);', []],
  ['messenger/older.css', '.a:is(.b, .c) { aspect-ratio: 1; inset: 0; font-family: ui-monospace, monospace; } @media (min-width: 1px) { .a { gap: 1px; } }', []],
];

test('the lint names each use of what the engine lacks, with its file', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'engine-level-'));
  try {
    for (const [file, text] of CASES) {
      mkdirSync(dirname(join(dir, file)), { recursive: true });
      writeFileSync(join(dir, file), text);
    }
    const findings = listed(await lintEngineLevel(dir));
    for (const [file, , expected] of CASES) {
      const mine = findings.filter((f) => f.startsWith(`${file}:`));
      assert.equal(mine.length, expected.length, `${file}: ${JSON.stringify(mine)}`);
      expected.forEach((pattern, i) => assert.match(mine[i], pattern, file));
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the page's URL.canParse for the engine answers as the newer engines' own", () => {
  const cases = [
    [['https://blossom.example/upload'], true],
    [['blossom.example'], false],
    [['/upload', 'https://blossom.example'], true],
    [['https://['], false],
    [[''], false],
  ];
  for (const [args, expected] of cases) {
    assert.equal(urlCanParse(...args), expected, JSON.stringify(args));
    assert.equal(URL.canParse(...args), expected, `Node's own, ${JSON.stringify(args)}`);
  }
});
