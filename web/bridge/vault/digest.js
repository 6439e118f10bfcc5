// SHA-256 of a text's UTF-8 bytes through Web Crypto.
export async function sha256Text(text) {
  const bytes = new TextEncoder().encode(text);
  return new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
}
