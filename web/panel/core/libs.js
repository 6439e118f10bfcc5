// Page libraries the panel loads at first use from the page's own lib folder.
import { loadOnce as loader } from '../../shared/load-once.js';

export const libs = {
  qrcode: loader(() => import('./lib/qrcode.js')),
  vcard: loader(() => import('./lib/vcard.js')),
  bip39: loader(() => import('./lib/bip39.js')),
};
