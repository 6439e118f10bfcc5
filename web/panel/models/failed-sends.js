// Messages that could not be sent, kept on this device per account until the user retries or
// discards them: {id, peerPkHex, text, createdAt, why?}. Pure over the preference store passed in.
export const FAILED_SENDS_KEY = 'kestro.failedSends.v1';

const isMap = (v) => v && typeof v === 'object' && !Array.isArray(v);
const isKept = (r) =>
  r && typeof r.id === 'string' && typeof r.peerPkHex === 'string' && typeof r.text === 'string' && Number.isFinite(r.createdAt);

export function loadFailed(prefs, mePk) {
  const all = prefs.readJson(FAILED_SENDS_KEY, {}, isMap);
  return Array.isArray(all[mePk]) ? all[mePk].filter(isKept) : [];
}

function saveFailed(prefs, mePk, list) {
  const all = prefs.readJson(FAILED_SENDS_KEY, {}, isMap);
  if (list.length) all[mePk] = list;
  else delete all[mePk];
  prefs.writeJson(FAILED_SENDS_KEY, all);
}

export function addFailed(prefs, mePk, record) {
  const kept = { id: record.id, peerPkHex: record.peerPkHex, text: String(record.text ?? ''), createdAt: record.createdAt };
  if (typeof record.why === 'string' && record.why) kept.why = record.why;
  saveFailed(prefs, mePk, [...loadFailed(prefs, mePk).filter((r) => r.id !== kept.id), kept]);
}

export function removeFailed(prefs, mePk, id) {
  saveFailed(prefs, mePk, loadFailed(prefs, mePk).filter((r) => r.id !== id));
}

// A kept failure as the thread shows it: an outgoing message marked failed.
export function failedRecord(kept, mePk) {
  return { ...kept, senderPkHex: mePk, direction: 'out', status: 'failed', localPending: true, keptFailed: true };
}
