// The call history's bound under a flood of strangers' rings: the rows of known people stay.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { MAX_REQUEST_ROWS, createHistoryStore } from '../../../web/panel/core/call-history.js';

const ME = 'a'.repeat(64);
const MUM = 'b'.repeat(64);
const stranger = (i) => i.toString(16).padStart(64, 'e');

function memoryStorage() {
  const map = new Map();
  return { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => map.set(k, String(v)) };
}

const row = (id, peerPkHex, at, extra = {}) => ({ id, peerPkHex, at, kind: 'missed', direction: 'in', media: 'audio', durationMs: 0, text: '', ...extra });

test("strangers' rings: one row per stranger, a bounded number in all, and known people's rows kept", () => {
  const history = createHistoryStore(memoryStorage());
  for (let i = 0; i < 900; i++) history.add(ME, row(`mum-${i}`, MUM, i, { kind: 'call' }));
  // 3,000 rings from 1,500 strangers, each ringing twice.
  for (let i = 0; i < 3000; i++) history.add(ME, row(`s-${i}`, stranger(i % 1500), 1000 + i, { request: true }));
  const rows = history.rows(ME);
  const cases = [
    ['every row with Mum is kept', rows.filter((r) => r.peerPkHex === MUM).length, 900],
    ["strangers' rows are bounded", rows.filter((r) => r.request).length, MAX_REQUEST_ROWS],
    ['one row per stranger', new Set(rows.filter((r) => r.request).map((r) => r.peerPkHex)).size, MAX_REQUEST_ROWS],
    ['the newest strangers are the ones kept', Math.min(...rows.filter((r) => r.request).map((r) => r.at)), 1000 + 3000 - MAX_REQUEST_ROWS],
  ];
  for (const [what, got, expected] of cases) assert.equal(got, expected, what);
});
