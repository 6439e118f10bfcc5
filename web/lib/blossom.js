// The Blossom client pieces the bridge uses (the upload authorization), served
// as messenger/lib/blossom.js.
export { createUploadAuth, encodeAuthorizationHeader } from 'blossom-client-sdk/auth';
