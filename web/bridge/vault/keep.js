// What sign-in keeps on this device: the mnemonic in a password wrap when there is a mnemonic to
// keep and a password, and the account handle whenever one is given. The stored wrap and handle
// are a pair (a cloud upload publishes that wrap under that name), so a handle of another account
// replaces the stored one only together with a new wrap, or where the device holds no wrap.
import { sameAccount } from './backup-tag.js';
import { HANDLE_KEY, WRAP_KEY, readHandle, readLocalWrap } from './local.js';
import { wrapDeps } from './primitives.js';
import { wrapSecret } from './wrap.js';

// `current()` tells whether the sign-in that asked is still the signed-in one once the wrap is
// made; when it is not, nothing is stored and false is answered.
export async function keepMnemonic(ctx, { mnemonic, password, handle }, current = () => true) {
  let wrap = null;
  if (mnemonic && password) wrap = await wrapSecret(String(mnemonic), String(password), await wrapDeps(ctx));
  if (!current()) return false;
  if (wrap) ctx.storage.setJson(WRAP_KEY, wrap);
  if (!handle) return true;
  const paired = wrap || !readLocalWrap(ctx.storage).present || sameAccount(handle, readHandle(ctx.storage));
  if (paired) ctx.storage.setText(HANDLE_KEY, String(handle));
  return true;
}
