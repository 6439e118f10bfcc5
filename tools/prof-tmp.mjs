import { readFileSync, writeFileSync, existsSync } from 'node:fs';
import { handWrap, newKey } from '../tests/web/bridge/support.mjs';
import { createOpener } from '../web/bridge/unwrap/opener.js';
import { wasmPrimitives } from '../web/bridge/unwrap/wasm-primitives.js';
const F = '/tmp/wraps.json';
if (!existsSync(F)) {
  const me = newKey();
  const senders = Array.from({ length: 50 }, () => newKey());
  const wraps = [];
  for (let i = 0; i < 1000; i++) wraps.push(handWrap({ authorSk: senders[i % 50].sk, recipientPk: me.pkHex, content: 'message number ' + i + ' about lunch and the ship date, see you then' }));
  writeFileSync(F, JSON.stringify({ sk: me.skHex, wraps }));
  process.exit(0);
}
const { sk, wraps } = JSON.parse(readFileSync(F));
const o = createOpener(wasmPrimitives);
o.setKey(Uint8Array.from(Buffer.from(sk, 'hex')));
for (let r = 0; r < 5; r++) {
  const t = performance.now();
  let ok = 0;
  for (const w of wraps) if (o.open(w).rumor) ok++;
  console.log('open 1000', (performance.now() - t).toFixed(0), 'ms', ok);
}
