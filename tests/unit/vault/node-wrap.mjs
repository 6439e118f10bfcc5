// An independent implementation of the password wrap with Node's own scrypt and AES-256-GCM.
import { createCipheriv, createDecipheriv, randomBytes, scryptSync } from 'node:crypto';

const maxmem = 256 * 1024 * 1024;

function nodeKey(password, kdf) {
  return scryptSync(Buffer.from(password, 'utf8'), Buffer.from(kdf.salt, 'hex'), 32, {
    N: kdf.N,
    r: kdf.r,
    p: kdf.p,
    maxmem,
  });
}

export function nodeWrap(secret, password, { N = 32768, r = 8, p = 1 } = {}) {
  const kdf = { name: 'scrypt', N, r, p, salt: randomBytes(16).toString('hex') };
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', nodeKey(password, kdf), nonce);
  const ct = Buffer.concat([cipher.update(secret, 'utf8'), cipher.final()]);
  return {
    v: 1,
    kdf,
    cipher: 'aes-256-gcm',
    nonce: nonce.toString('hex'),
    ct: ct.toString('hex'),
    tag: cipher.getAuthTag().toString('hex'),
  };
}

export function nodeUnwrap(wrap, password) {
  const decipher = createDecipheriv('aes-256-gcm', nodeKey(password, wrap.kdf), Buffer.from(wrap.nonce, 'hex'));
  decipher.setAuthTag(Buffer.from(wrap.tag, 'hex'));
  return Buffer.concat([decipher.update(Buffer.from(wrap.ct, 'hex')), decipher.final()]).toString('utf8');
}
