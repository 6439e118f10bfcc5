// ESLint rule: built-in objects and methods that came to Chromium after the window's engine,
// from the browser compatibility data itself (@mdn/browser-compat-data). It covers what
// eslint-plugin-compat's own tables miss: static members such as `URL.canParse`,
// `Object.groupBy` and `Promise.withResolvers`, and methods of built-in objects called on any
// value (`list.toSorted()`, `set.union(other)`) when the name belongs to nothing older.
// A use the code tests for first is no use: a name the file tests (`typeof x.name`, `'name' in
// x`, `typeof Name`) or a value read only to be tested (`Uint8Array.fromBase64 || fallback`)
// is let be, since the engine then takes the other way.
// Settings: `browsers` (['chrome 102']) and `polyfills` (['URL.canParse']), as the compat rule reads them.
import { createRequire } from 'node:module';

const bcd = createRequire(import.meta.url)('@mdn/browser-compat-data');

// The first Chromium version that has a feature without a flag, prefix or other name; Infinity
// when none has it, null when the data does not say.
function chromeSince(compat) {
  const support = compat?.support?.chrome;
  if (!support) return null;
  const plain = [].concat(support).find((e) => !e.flags && !e.prefix && !e.alternative_name && !e.partial_implementation);
  if (!plain) return Infinity;
  const added = plain.version_added;
  if (added === false || added === 'preview') return Infinity;
  if (typeof added !== 'string') return null;
  return Number(added.replace('≤', ''));
}

// Global objects whose members the data lists under their interface.
const INSTANCES = {
  navigator: 'Navigator',
  document: 'Document',
  performance: 'Performance',
  crypto: 'Crypto',
  location: 'Location',
  history: 'History',
  screen: 'Screen',
  localStorage: 'Storage',
  sessionStorage: 'Storage',
  indexedDB: 'IDBFactory',
};
const GLOBAL_OBJECTS = new Set(['window', 'self', 'globalThis']);

const own = (table, name) => (Object.hasOwn(table, name) ? table[name] : undefined);
const globalSince = (name) => chromeSince((own(bcd.javascript.builtins, name) ?? own(bcd.api, name))?.__compat);
function memberSince(object, property) {
  const iface = INSTANCES[object];
  if (iface) return chromeSince(own(bcd.api[iface] ?? {}, property)?.__compat);
  const builtin = own(bcd.javascript.builtins, object);
  const api = own(bcd.api, object);
  return chromeSince(((builtin && own(builtin, property)) ?? (api && own(api, `${property}_static`)))?.__compat);
}

// Prototype methods and properties of built-in objects, by name, with the version that brought
// them; a name anything else has (an older object, a web or WebAssembly interface) is left out,
// since a call of it on an unknown value says nothing.
function newerMethods(level) {
  const newer = new Map();
  const older = new Set();
  // `depth` 1: the members of a global built-in (Array, Set, …), the only ones counted as newer;
  // deeper ones (Intl's, Temporal's) and the interfaces' only as older.
  const walk = (table, depth, builtins) => {
    for (const [name, member] of Object.entries(table)) {
      if (name === '__compat' || name.startsWith('@@') || typeof member !== 'object') continue;
      const since = chromeSince(member.__compat);
      const standardUrls = [].concat(member.__compat?.spec_url ?? []).join(' ').toLowerCase();
      const isNewer = since !== null && since > level;
      if (builtins && depth === 1 && isNewer && standardUrls.includes('.prototype.')) {
        newer.set(name, Math.min(since, newer.get(name) ?? Infinity));
      } else if (!isNewer || !builtins) {
        older.add(name.replace(/_static$/, ''));
      }
      walk(member, depth + 1, builtins);
    }
  };
  walk(bcd.javascript.builtins, 0, true);
  walk(bcd.api, 0, false);
  walk(bcd.webassembly.api, 0, false);
  for (const name of older) newer.delete(name);
  return newer;
}

const levelOf = (browsers) => {
  const chrome = [].concat(browsers ?? []).map((b) => /^chrome (\d+)$/i.exec(b)?.[1]).filter(Boolean).map(Number);
  if (!chrome.length) throw new Error('newer-than-engine: settings.browsers must name a Chromium version ("chrome 102")');
  return Math.min(...chrome);
};
const methodTables = new Map();

export default {
  meta: {
    type: 'problem',
    docs: { description: 'built-in objects and methods newer than the engine the page runs in' },
    schema: [],
  },
  create(context) {
    const level = levelOf(context.settings.browsers);
    if (!methodTables.has(level)) methodTables.set(level, newerMethods(level));
    const methods = methodTables.get(level);
    const polyfills = new Set(context.settings.polyfills ?? []);
    const { sourceCode } = context;

    // A name that is the global one here (no declaration of the same name on the way up).
    const isGlobal = (node) => {
      for (let scope = sourceCode.getScope(node); scope; scope = scope.upper) {
        const variable = scope.set.get(node.name);
        if (variable) return scope.type === 'global' && variable.defs.length === 0;
      }
      return true;
    };
    const tested = new Set();
    const uses = [];
    const report = (node, name, since, key) => {
      if (polyfills.has(name) || isTest(node)) return;
      const came = since === Infinity ? 'not in any Chromium release' : `Chromium ${since}`;
      uses.push({ key, node, message: `${name} is newer than the engine (${came}; the engine is Chromium ${level})` });
    };
    // The node's value is only looked at: typeof, !, a condition, or the left of || ?? &&.
    const isTest = (node) => {
      const p = node.parent;
      return (
        (p.type === 'UnaryExpression' && (p.operator === 'typeof' || p.operator === '!')) ||
        ((p.type === 'IfStatement' || p.type === 'ConditionalExpression') && p.test === node) ||
        (p.type === 'LogicalExpression' && p.left === node)
      );
    };
    const propertyName = (node) => (node.computed ? (typeof node.property.value === 'string' ? node.property.value : null) : node.property.name);

    return {
      UnaryExpression(node) {
        if (node.operator !== 'typeof') return;
        const a = node.argument;
        if (a.type === 'Identifier') tested.add(a.name);
        else if (a.type === 'MemberExpression') {
          const name = propertyName(a);
          if (name) tested.add(name);
        }
      },
      BinaryExpression(node) {
        if (node.operator === 'in' && node.left.type === 'Literal' && typeof node.left.value === 'string') tested.add(node.left.value);
      },
      'Program:exit'() {
        for (const use of uses) if (!tested.has(use.key)) context.report({ node: use.node, message: use.message });
      },
      Identifier(node) {
        const parent = node.parent;
        if (parent.type === 'MemberExpression' && parent.property === node && !parent.computed) return;
        if ((parent.type === 'Property' || parent.type === 'MethodDefinition' || parent.type === 'PropertyDefinition') && parent.key === node && !parent.computed) return;
        if (!Object.hasOwn(bcd.javascript.builtins, node.name) && !Object.hasOwn(bcd.api, node.name)) return;
        if (!isGlobal(node)) return;
        const since = globalSince(node.name);
        if (since !== null && since > level) report(node, node.name, since, node.name);
      },
      MemberExpression(node) {
        const property = propertyName(node);
        if (!property) return;
        let object = node.object;
        // window.X.y and globalThis.X.y name the global X.
        if (object.type === 'MemberExpression' && object.object.type === 'Identifier' && GLOBAL_OBJECTS.has(object.object.name) && !object.computed) {
          object = object.property;
        } else if (object.type === 'Identifier' && !isGlobal(object)) {
          object = null;
        }
        if (object?.type === 'Identifier') {
          const since = memberSince(object.name, property);
          if (since !== null && since > level) return report(node, `${object.name}.${property}`, since, property);
        }
        const since = methods.get(property);
        if (since !== undefined && node.parent.type === 'CallExpression' && node.parent.callee === node) {
          report(node, `.${property}()`, since, property);
        }
      },
    };
  },
};
