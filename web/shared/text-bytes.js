// The bytes a text takes inside a JSON string (UTF-8, with its escapes): how much of a message's
// room for text (protocol/envelope-size.js) it uses. The bridge checks with it and the composer
// counts with it.
const encoder = new TextEncoder();

export const textBytes = (text) => encoder.encode(JSON.stringify(String(text ?? ''))).length - 2;
