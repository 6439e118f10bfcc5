// The shape of the page code: no import cycles among the page modules, and the panel's and the
// bridge's layers import only downward (panel: core ← models ← actions ← views ← start-up; bridge:
// core ← protocol ← relays/store/vault ← names/profiles/phone/unwrap/calls/files ← commands ← start-up),
// and the call module's (leaves ← machine ← runtime/overlay ← entry).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { build } from 'esbuild';
import { repoRoot } from '../../support/config.mjs';

const ENTRIES = ['bridge/main.js', 'panel/main.js', 'call/main.js', 'bridge/vault/scrypt-worker.js', 'bridge/unwrap/worker.js', 'bridge/files/picture-worker.js']
  .map((entry) => join(repoRoot, 'web', entry))
  .filter((path) => existsSync(path));

// The import graph of our own page modules, from the bundler's metafile: path -> imported paths.
async function importGraph() {
  const result = await build({
    entryPoints: ENTRIES,
    bundle: true,
    write: false,
    metafile: true,
    outdir: 'out',
    format: 'iife',
    logLevel: 'silent',
    external: ['./lib/*'],
    loader: { '.wasm': 'binary' },
    absWorkingDir: repoRoot,
  });
  const graph = new Map();
  for (const [path, input] of Object.entries(result.metafile.inputs)) {
    if (!path.startsWith('web/')) continue;
    graph.set(
      path,
      input.imports.map((i) => i.path).filter((p) => p.startsWith('web/')),
    );
  }
  return graph;
}

// Every cycle's modules, found by a depth-first walk (one cycle reported per back edge).
export function cyclesOf(graph) {
  const cycles = [];
  const state = new Map(); // path -> 'open' | 'done'
  const stack = [];
  const visit = (path) => {
    state.set(path, 'open');
    stack.push(path);
    for (const next of graph.get(path) || []) {
      if (state.get(next) === 'open') cycles.push([...stack.slice(stack.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    stack.pop();
    state.set(path, 'done');
  };
  for (const path of graph.keys()) if (!state.has(path)) visit(path);
  return cycles;
}

test('the cycle finder finds cycles, long and short, and nothing in a tree', () => {
  const cases = [
    [{ a: ['b'], b: ['c'], c: [] }, []],
    [{ a: ['b', 'c'], b: ['c'], c: [] }, []],
    [{ a: ['a'] }, [['a', 'a']]],
    [{ a: ['b'], b: ['c'], c: ['a'] }, [['a', 'b', 'c', 'a']]],
  ];
  for (const [edges, expected] of cases) {
    assert.deepEqual(cyclesOf(new Map(Object.entries(edges))), expected, JSON.stringify(edges));
  }
});

test('no import cycle among the page modules', async () => {
  const graph = await importGraph();
  assert.ok(graph.size > 40, `the graph holds the page modules (${graph.size})`);
  assert.deepEqual(cyclesOf(graph).map((c) => c.join(' → ')), []);
});

// The panel's layers, lowest first. A module may import its own layer (but for core, only
// itself) or a lower one; shared code below the panel and the bridge is open to all.
const LAYERS = ['web/panel/core/', 'web/panel/models/', 'web/panel/actions/', 'web/panel/views/', 'web/panel/updates/'];
const layerOf = (path) => {
  const at = LAYERS.findIndex((prefix) => path.startsWith(prefix));
  if (at >= 0) return Math.min(at, 3); // the update banner and About pane are views
  return path === 'web/panel/main.js' ? 4 : -1;
};

test('the panel imports only downward', async () => {
  const graph = await importGraph();
  const wrong = [];
  for (const [from, imports] of graph) {
    if (!from.startsWith('web/panel/')) continue;
    const own = layerOf(from);
    for (const to of imports) {
      if (to.startsWith('web/shared/')) continue;
      const theirs = layerOf(to);
      const ok = to.startsWith('web/panel/') && theirs >= 0 && (theirs < own || (theirs === own && own > 0) || to === 'web/panel/core/dom.js');
      if (!ok) wrong.push(`${from} → ${to}`);
    }
  }
  assert.deepEqual(wrong, []);
});

// The bridge's layers, lowest first; the folders of one layer may import each other. Every bridge
// module sits in one, and may import its own layer, a lower one, or shared code below the panel and
// the bridge: never the panel, the call module or a higher layer.
const BRIDGE_LAYERS = [
  ['core/'],
  ['protocol/'],
  ['relays/', 'store/', 'vault/'],
  ['names/', 'profiles/', 'phone/', 'unwrap/', 'calls/', 'files/'],
  ['commands/'],
  ['bridge.js', 'main.js'],
];
export function bridgeLayerOf(path) {
  if (!path.startsWith('web/bridge/')) return -1;
  const rest = path.slice('web/bridge/'.length);
  return BRIDGE_LAYERS.findIndex((layer) => layer.some((entry) => (entry.endsWith('/') ? rest.startsWith(entry) : rest === entry)));
}
export function bridgeImportAllowed(from, to) {
  if (to.startsWith('web/shared/')) return true;
  const theirs = bridgeLayerOf(to);
  return theirs >= 0 && theirs <= bridgeLayerOf(from);
}

test('the bridge layer rule: downward and sideways within a layer, never upward or out', () => {
  const cases = [
    ['web/bridge/commands/phone.js', 'web/bridge/phone/tag.js', true],
    ['web/bridge/phone/tag.js', 'web/bridge/vault/digest.js', true],
    ['web/bridge/relays/pool.js', 'web/bridge/relays/oneshot.js', true],
    ['web/bridge/core/libs.js', 'web/shared/load-once.js', true],
    ['web/bridge/bridge.js', 'web/bridge/commands/registry.js', true],
    ['web/bridge/relays/pool.js', 'web/bridge/names/gateway.js', false],
    ['web/bridge/protocol/giftwrap.js', 'web/bridge/relays/urls.js', false],
    ['web/bridge/unwrap/path.js', 'web/bridge/commands/messages.js', false],
    ['web/bridge/commands/store.js', 'web/bridge/bridge.js', false],
    ['web/bridge/core/keys.js', 'web/panel/core/state.js', false],
    ['web/bridge/commands/calls.js', 'web/call/runtime/peer-links.js', false],
    ['web/bridge/commands/calls.js', 'web/bridge/stray.js', false],
  ];
  for (const [from, to, allowed] of cases) assert.equal(bridgeImportAllowed(from, to), allowed, `${from} → ${to}`);
});

test('the bridge imports only downward, and every bridge module sits in a layer', async () => {
  const graph = await importGraph();
  const wrong = [];
  for (const [from, imports] of graph) {
    if (!from.startsWith('web/bridge/')) continue;
    if (bridgeLayerOf(from) < 0) wrong.push(`${from}: in no layer`);
    for (const to of imports) if (!bridgeImportAllowed(from, to)) wrong.push(`${from} → ${to}`);
  }
  assert.deepEqual(wrong, []);
});

// The call module's layers, lowest first: its leaves (times and sizes, the wire bodies, the replay
// guard's list), the pure phase machine, then the runtime that feeds it and the overlay that draws
// it, which know nothing of each other; the entry above all. A module may import its own folder, a
// lower layer, or shared code.
const CALL_LAYERS = [
  ['constants.js', 'signals.js', 'replay-guard.js'],
  ['machine/'],
  ['runtime/', 'overlay/'],
  ['main.js'],
];
export function callLayerOf(path) {
  if (!path.startsWith('web/call/')) return -1;
  const rest = path.slice('web/call/'.length);
  return CALL_LAYERS.findIndex((layer) => layer.some((entry) => (entry.endsWith('/') ? rest.startsWith(entry) : rest === entry)));
}
const folderOf = (path) => path.slice(0, path.lastIndexOf('/') + 1);
export function callImportAllowed(from, to) {
  if (to.startsWith('web/shared/')) return true;
  const theirs = callLayerOf(to);
  if (theirs < 0) return false;
  return folderOf(from) === folderOf(to) ? theirs === callLayerOf(from) : theirs < callLayerOf(from);
}

test('the call layer rule: the machine stays below the runtime, the runtime and the overlay apart', () => {
  const cases = [
    ['web/call/machine/ring.js', 'web/call/machine/draft.js', true],
    ['web/call/machine/ring.js', 'web/call/signals.js', true],
    ['web/call/machine/history.js', 'web/shared/duration.js', true],
    ['web/call/runtime/controller.js', 'web/call/machine/index.js', true],
    ['web/call/overlay/tiles.js', 'web/call/machine/draft.js', true],
    ['web/call/main.js', 'web/call/runtime/controller.js', true],
    ['web/call/machine/ring.js', 'web/call/runtime/peer-links.js', false],
    ['web/call/runtime/controller.js', 'web/call/overlay/overlay.js', false],
    ['web/call/overlay/overlay.js', 'web/call/runtime/controller.js', false],
    ['web/call/signals.js', 'web/call/machine/index.js', false],
    ['web/call/runtime/controller.js', 'web/panel/core/state.js', false],
  ];
  for (const [from, to, allowed] of cases) assert.equal(callImportAllowed(from, to), allowed, `${from} → ${to}`);
});

test('the call module imports only downward, and every call module sits in a layer', async () => {
  const graph = await importGraph();
  const wrong = [];
  for (const [from, imports] of graph) {
    if (!from.startsWith('web/call/')) continue;
    if (callLayerOf(from) < 0) wrong.push(`${from}: in no layer`);
    for (const to of imports) if (!callImportAllowed(from, to)) wrong.push(`${from} → ${to}`);
  }
  assert.deepEqual(wrong, []);
});
