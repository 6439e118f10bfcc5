// A call's length as the call clock writes it: whole seconds, at least one, as minutes and two-digit
// seconds ("0:07", "1:23", "75:03"); minutes never carry into hours.
export function formatDuration(ms) {
  const s = Math.max(1, Math.floor((Number(ms) || 0) / 1000));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}
