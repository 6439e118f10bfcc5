// Mnemonic primitives with the English word list, served as messenger/lib/bip39.js.
export { generateMnemonic, mnemonicToSeed, validateMnemonic } from '@scure/bip39';
export { wordlist } from '@scure/bip39/wordlists/english';
