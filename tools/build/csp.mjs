// The content security policy written into every built-in document at build time. The window's
// scheme replies can carry no headers in this engine, so the policy travels in the documents
// themselves as the first thing in <head> after the character set.
//
// Scripts come only from the program's own origin (inline scripts of a document by their hash);
// WebAssembly may compile; workers come from the own origin; nothing is framed or embedded;
// connections go only where the program itself connects: relays over wss:, the gateway and
// look-ups over https:, and in a test build (whose relays or gateway are on loopback) the loopback
// services as well.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const LOOPBACK_HOSTS = new Set(['127.0.0.1', 'localhost', '[::1]']);
const LOOPBACK_SOURCES = ['ws://127.0.0.1:*', 'http://127.0.0.1:*', 'ws://localhost:*', 'http://localhost:*'];

function originOf(address) {
  try {
    const url = new URL(address);
    return { origin: `${url.protocol}//${url.host}`, host: url.hostname, protocol: url.protocol };
  } catch {
    return null;
  }
}

// The connect-src sources for the configured relays and gateway.
export function connectSources(relays, gateway) {
  const sources = ['wss:', 'https:'];
  const configured = [...relays, gateway].map(originOf).filter(Boolean);
  for (const { origin, protocol } of configured) {
    if (protocol !== 'wss:' && protocol !== 'https:' && !sources.includes(origin)) sources.push(origin);
  }
  if (configured.some(({ host }) => LOOPBACK_HOSTS.has(host))) {
    for (const s of LOOPBACK_SOURCES) if (!sources.includes(s)) sources.push(s);
  }
  return sources;
}

export function policy({ connect, inlineScriptHashes = [] }) {
  return [
    "default-src 'none'",
    ["script-src 'self' 'wasm-unsafe-eval'", ...inlineScriptHashes.map((h) => `'${h}'`)].join(' '),
    "worker-src 'self'",
    "style-src 'self' 'unsafe-inline'",
    "img-src 'self' data: blob:",
    "font-src 'self' data:",
    "media-src 'self' blob: mediastream:",
    `connect-src ${connect.join(' ')}`,
    "manifest-src 'self'",
    "frame-src 'none'",
    "child-src 'none'",
    "object-src 'none'",
    "base-uri 'none'",
    "form-action 'none'",
  ].join('; ');
}

const INLINE_SCRIPT = /<script(\s[^>]*)?>([\s\S]*?)<\/script\s*>/gi;
const INLINE_HANDLER = /<[a-z][^>]*\son[a-z]+\s*=|javascript:/i;

// Writes the policy into one document's text; throws when the document holds script the policy
// would silently stop (an event handler attribute or a javascript: address).
export function withPolicy(html, connect, name = 'document') {
  const handler = INLINE_HANDLER.exec(html);
  if (handler) throw new Error(`${name}: inline script the security policy would block: ${handler[0]}`);
  const hashes = [];
  for (const [, attributes = '', body] of html.matchAll(INLINE_SCRIPT)) {
    if (/\ssrc\s*=/i.test(attributes)) continue;
    hashes.push(`sha256-${createHash('sha256').update(body, 'utf8').digest('base64')}`);
  }
  const escaped = policy({ connect, inlineScriptHashes: hashes }).replace(/"/g, '&quot;');
  const meta = `<meta http-equiv="Content-Security-Policy" content="${escaped}">`;
  const charset = /<meta charset="utf-8">\n?/i.exec(html);
  if (charset) return html.replace(charset[0], `${charset[0]}${meta}\n`);
  const head = /<head[^>]*>\n?/i.exec(html);
  if (!head) throw new Error(`${name}: no <head> to carry the security policy`);
  return html.replace(head[0], `${head[0]}${meta}\n`);
}

// Writes the policy into every .html file under `dir`.
export function applyPolicy(dir, { relays, gateway }) {
  const connect = connectSources(relays, gateway);
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const path = join(d, name);
      if (statSync(path).isDirectory()) walk(path);
      else if (name.endsWith('.html')) writeFileSync(path, withPolicy(readFileSync(path, 'utf8'), connect, path));
    }
  };
  walk(dir);
}
