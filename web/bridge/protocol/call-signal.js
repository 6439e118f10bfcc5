// A call signal's body: an object whose "type" and "callId" are set (not empty, false or 0).
const isSet = (v) => v !== undefined && v !== null && v !== '' && v !== false && v !== 0;

export function isCallBody(body) {
  return Boolean(body) && typeof body === 'object' && isSet(body.type) && isSet(body.callId);
}
