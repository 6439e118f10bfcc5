// Call history in the thread: rows sit between the messages by time, drawn as a quiet centred
// line with the time of the call.
const pad2 = (n) => String(n).padStart(2, '0');

// Messages and call rows in one list ordered by time; on equal times the message comes first.
export function threadItems(messages, rows) {
  const items = messages.map((m) => ({ kind: 'message', at: Number(m.createdAt) || 0, record: m }));
  for (const r of rows) items.push({ kind: 'call', at: Number(r.at) || 0, record: r });
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => a.item.at - b.item.at || (a.item.kind === b.item.kind ? a.i - b.i : a.item.kind === 'message' ? -1 : 1))
    .map(({ item }) => item);
}

export function renderCallRow(row, doc = document) {
  const el = doc.createElement('div');
  el.className = `call-row call-${row.kind === 'call' ? 'done' : row.kind}`;
  el.dataset.callId = row.id;
  const text = doc.createElement('span');
  text.className = 'call-row-text';
  text.textContent = String(row.text ?? '');
  const when = doc.createElement('span');
  when.className = 'call-row-time';
  const d = new Date((Number(row.at) || 0) * 1000);
  when.textContent = `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
  el.append(text, when);
  return el;
}
