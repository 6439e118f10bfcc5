// Key text forms shared by the commands.
export const HEX64 = /^[0-9a-fA-F]{64}$/;
export const NSEC = /^nsec1[a-zA-Z0-9]+$/;
export const NPUB = /^npub1[a-zA-Z0-9]+$/;

export function hexToBytes(hex) {
  const out = new Uint8Array(hex.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(hex.substr(i * 2, 2), 16);
  return out;
}

export function bytesToHex(bytes) {
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

export const nowSeconds = () => Math.floor(Date.now() / 1000);
