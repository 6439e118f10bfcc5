// The "d" tag of a phone claim: a hash of the E.164 number, so that relays never see the number.
import { base64urlnopad } from '@scure/base';
import { sha256Text } from '../vault/digest.js';

export const PHONE_TAG_PREFIX = 'kestro.phone/';

export async function phoneTag(e164) {
  return PHONE_TAG_PREFIX + base64urlnopad.encode(await sha256Text(e164)).slice(0, 32);
}
