// The "d" tag of a phone claim: a hash of the E.164 number, so that relays never see the number.
import { sha256Text } from '../vault/digest.js';

export const PHONE_TAG_PREFIX = 'kestro.phone/';

function base64url(bytes) {
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export async function phoneTag(e164) {
  return PHONE_TAG_PREFIX + base64url(await sha256Text(e164)).slice(0, 32);
}
