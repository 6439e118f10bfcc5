// The text of a thrown value or a rejection: its message when it has one, else the value itself.
export function errorText(reason) {
  if (reason && typeof reason === 'object' && 'message' in reason) return String(reason.message ?? '');
  return reason === undefined || reason === null ? '' : String(reason);
}
