// Page libraries the panel loads at first use from the page's own lib folder. A failed load is
// not kept, so the next use tries again.
function loader(load) {
  let pending = null;
  return () => {
    if (!pending) {
      pending = load().catch((e) => {
        pending = null;
        throw e;
      });
    }
    return pending;
  };
}

export const libs = {
  qrcode: loader(() => import('./lib/qrcode.js')),
  vcard: loader(() => import('./lib/vcard.js')),
  bip39: loader(() => import('./lib/bip39.js')),
};
