// The engine-level lint of a built page folder (the build's www/): every script there, the
// page's own bundles and its libraries alike, through ESLint with engine-level.config.mjs, and
// the style sheets (.css files, <style> elements and style attributes of the .html files) through
// a small reader that looks up selectors, at-rules, properties, their keywords and functions in
// the browser compatibility data, and refuses nested rules. A style sheet a document links, or one
// a sheet imports, must be a file of the folder, so that every sheet the page applies is read.
// Usage: node tools/lint/engine-level.mjs DIR   (prints each finding; exit status 1 if any)
import { readdirSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { ESLint } from 'eslint';
import { chromiumLevel } from '../build/engine-level.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const { css } = createRequire(import.meta.url)('@mdn/browser-compat-data');

function walk(dir) {
  return readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? walk(join(dir, e.name)) : [join(dir, e.name)]));
}

const chromeSince = (compat) => {
  const support = compat?.support?.chrome;
  if (!support) return null;
  const plain = [].concat(support).find((e) => !e.flags && !e.prefix && !e.alternative_name && !e.partial_implementation);
  const added = plain?.version_added;
  if (!plain || added === false || added === 'preview') return Infinity;
  return typeof added === 'string' ? Number(added.replace('≤', '')) : null;
};
const own = (table, name) => (table && Object.hasOwn(table, name) ? table[name] : undefined);
const newer = (compat) => {
  const since = chromeSince(compat);
  return since !== null && since > chromiumLevel ? since : 0;
};

// Value functions (`color-mix()`, `light-dark()`, …) anywhere under the data's types.
const functions = new Map();
(function collect(node) {
  for (const [name, child] of Object.entries(node)) {
    if (name === '__compat' || typeof child !== 'object') continue;
    const since = child.__compat && /^[a-z][a-z0-9-]*$/.test(name) ? newer(child.__compat) : 0;
    if (since && !functions.has(name)) functions.set(name, since);
    collect(child);
  }
})(css.types);
// Viewport and container units the type tables list under one name each.
const UNITS = [
  [/\d(?:dvh|dvw|svh|svw|lvh|lvw|dvi|dvb|svi|svb|lvi|lvb)\b/, 108],
  [/\d(?:cqw|cqh|cqi|cqb|cqmin|cqmax)\b/, 105],
];

const GROUPS = new Set(['media', 'supports', 'layer', 'container', 'document', 'scope', 'starting-style']);

// Findings of one style sheet text: [{ line, message }]; `inline` is a style attribute's text.
export function checkCss(text, { inline = false, firstLine = 1 } = {}) {
  const found = [];
  // Comments and strings keep their line breaks and lose their text.
  const clean = text
    .replace(/\/\*[\s\S]*?\*\//g, (m) => m.replace(/[^\n]/g, ' '))
    .replace(/"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, (m) => `"${' '.repeat(m.length - 2)}"`);
  const lineAt = (i) => firstLine + (clean.slice(0, i).match(/\n/g)?.length ?? 0);
  const say = (i, what, since) =>
    found.push({ line: lineAt(i), message: `${what} is newer than the engine (${since === Infinity ? 'not in any Chromium release' : `Chromium ${since}`}; the engine is Chromium ${chromiumLevel})` });

  const declaration = (textPart, at) => {
    const colon = textPart.indexOf(':');
    if (colon < 0) return;
    const property = textPart.slice(0, colon).trim().toLowerCase();
    if (!property || property.startsWith('--')) return;
    const data = own(css.properties, property);
    let since = newer(data?.__compat);
    if (since) say(at, `the property ${property}`, since);
    const value = textPart.slice(colon + 1);
    // A font list names fonts, and one the engine lacks falls through to the next.
    for (const word of property === 'font-family' ? [] : value.match(/[a-z][a-z0-9-]*/gi) ?? []) {
      since = newer(own(data, word.toLowerCase())?.__compat);
      if (since) say(at, `${property}: ${word}`, since);
    }
    for (const [, name] of value.matchAll(/([a-z][a-z0-9-]*)\(/gi)) {
      since = functions.get(name.toLowerCase());
      if (since) say(at, `${name}()`, since);
    }
    for (const [unit, unitSince] of UNITS) if (unit.test(value) && unitSince > chromiumLevel) say(at, `the unit in "${value.trim()}"`, unitSince);
  };

  if (inline) {
    for (const part of clean.split(';')) declaration(part, 0);
    return found;
  }
  const stack = [];
  let start = 0;
  for (let i = 0; i < clean.length; i++) {
    const c = clean[i];
    if (c !== '{' && c !== '}' && c !== ';') continue;
    const part = clean.slice(start, i);
    const top = stack.at(-1);
    const at = start + part.search(/\S|$/);
    if (c === '{') {
      const prelude = part.trim();
      if (prelude.startsWith('@')) {
        const name = /^@([a-z-]+)/i.exec(prelude)?.[1].toLowerCase() ?? '';
        const since = newer(own(css['at-rules'], name)?.__compat);
        if (since) say(at, `@${name}`, since);
        stack.push(GROUPS.has(name) ? 'group' : name === 'keyframes' ? 'keyframes' : 'block');
      } else if (top === 'rule' || top === 'block') {
        say(at, `a nested rule ("${prelude}")`, newer(own(css.selectors, 'nesting')?.__compat) || 112);
        stack.push('rule');
      } else {
        if (top !== 'keyframes') {
          for (const [, name] of prelude.matchAll(/::?([a-z][a-z-]*)/gi)) {
            const since = newer(own(css.selectors, name.toLowerCase())?.__compat);
            if (since) say(at, `the selector :${name}`, since);
          }
        }
        stack.push('rule');
      }
    } else {
      if (top === 'rule' || top === 'block') declaration(part, at);
      if (c === '}') stack.pop();
    }
    start = i + 1;
  }
  return found;
}

// Findings of an .html file's <style> elements and style attributes.
function checkHtml(text) {
  const lineOf = (i) => 1 + (text.slice(0, i).match(/\n/g)?.length ?? 0);
  const found = [];
  for (const m of text.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style>/gi)) {
    found.push(...checkCss(m[1], { firstLine: lineOf(m.index + m[0].indexOf('>') + 1) }));
  }
  for (const m of text.matchAll(/\sstyle\s*=\s*("([^"]*)"|'([^']*)')/gi)) {
    found.push(...checkCss(m[2] ?? m[3], { inline: true, firstLine: lineOf(m.index) }));
  }
  return found;
}

// The style sheets a document links (<link rel="stylesheet" href>) or a sheet imports (@import):
// [{ href, index }].
function sheetReferences(text, html) {
  const refs = [];
  if (html) {
    for (const m of text.matchAll(/<link\b[^>]*>/gi)) {
      if (!/\srel\s*=\s*["']?stylesheet\b/i.test(m[0])) continue;
      const href = /\shref\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(m[0]);
      if (href) refs.push({ href: href[1] ?? href[2] ?? href[3], index: m.index });
    }
  } else {
    for (const m of text.matchAll(/@import\s+(?:url\(\s*)?["']?([^"')\s;]+)/gi)) refs.push({ href: m[1], index: m.index });
  }
  return refs;
}

// Findings for the sheets a file refers to that are not files of the folder: one from another
// origin, or a name with no file behind it, escapes the lint (and the page's own origin).
function checkReferences(file, text, dir, present) {
  const lineOf = (i) => 1 + (text.slice(0, i).match(/\n/g)?.length ?? 0);
  const found = [];
  for (const { href, index } of sheetReferences(text, file.endsWith('.html'))) {
    const path = href.replace(/[?#].*$/, '');
    const target = /^[a-z][a-z0-9+.-]*:|^\/\//i.test(path) ? null : path.startsWith('/') ? join(dir, path) : join(dirname(file), path);
    if (target && present.has(resolve(target))) continue;
    found.push({ line: lineOf(index), message: `the style sheet "${href}" is not a file of the page folder` });
  }
  return found;
}

/**
 * Lints a built page folder, or the given files in it. Findings: [{ file, line, message }], file
 * relative to the folder.
 */
export async function lintEngineLevel(folder, { files = walk(resolve(folder)) } = {}) {
  const dir = resolve(folder);
  const scripts = files.filter((f) => /\.m?js$/.test(f));
  const eslint = new ESLint({ cwd: dir, overrideConfigFile: join(here, 'engine-level.config.mjs'), ignore: false });
  const findings = [];
  for (const result of await eslint.lintFiles(scripts)) {
    for (const m of result.messages) {
      findings.push({ file: relative(dir, result.filePath), line: m.line ?? 0, message: m.fatal ? `does not parse at the engine's level: ${m.message}` : m.message });
    }
  }
  const present = new Set(walk(dir).map((f) => resolve(f)));
  for (const file of files) {
    const check = file.endsWith('.css') ? checkCss : file.endsWith('.html') ? checkHtml : null;
    if (!check) continue;
    const text = readFileSync(file, 'utf8');
    for (const f of [...check(text), ...checkReferences(file, text, dir, present)]) findings.push({ file: relative(dir, file), ...f });
  }
  return findings;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const dir = process.argv[2];
  if (!dir) {
    console.error('usage: node tools/lint/engine-level.mjs DIR');
    process.exit(2);
  }
  const findings = await lintEngineLevel(dir);
  for (const f of findings) console.log(`${f.file}:${f.line}: ${f.message}`);
  process.exit(findings.length ? 1 : 0);
}
