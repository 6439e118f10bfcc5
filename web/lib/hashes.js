// Hash primitives (scrypt, SHA-256, hex), served as messenger/lib/hashes.js.
export { scrypt, scryptAsync } from '@noble/hashes/scrypt';
export { sha256 } from '@noble/hashes/sha256';
export { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils';
