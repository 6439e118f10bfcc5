// Call history in the thread: rows sit between the messages by time.

// Messages and call rows in one list ordered by time; on equal times the message comes first.
export function threadItems(messages, rows) {
  const items = messages.map((m) => ({ kind: 'message', at: Number(m.createdAt) || 0, record: m }));
  for (const r of rows) items.push({ kind: 'call', at: Number(r.at) || 0, record: r });
  return items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => a.item.at - b.item.at || (a.item.kind === b.item.kind ? a.i - b.i : a.item.kind === 'message' ? -1 : 1))
    .map(({ item }) => item);
}
