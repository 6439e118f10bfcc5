// What sign-in keeps on this device: the mnemonic in a password wrap when there is a mnemonic to
// keep and a password, and the account handle whenever one is given.
import { wrapDeps } from './primitives.js';
import { HANDLE_KEY, WRAP_KEY } from './local.js';
import { wrapSecret } from './wrap.js';

export async function keepMnemonic(ctx, { mnemonic, password, handle }) {
  if (mnemonic && password) {
    const wrap = await wrapSecret(String(mnemonic), String(password), await wrapDeps(ctx));
    ctx.storage.setJson(WRAP_KEY, wrap);
  }
  if (handle) ctx.storage.setText(HANDLE_KEY, String(handle));
}
