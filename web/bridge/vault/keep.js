// What sign-in keeps on this device: for now only the handle.
export async function keepMnemonic(ctx, { handle }) {
  if (handle) ctx.storage.setText('kestro.handle', handle);
}
