// Message requests: conversations with people the user does not know sit in their own folder until
// the user replies or accepts. Pure over plain data.

// The folder id of the requests; a user's folder ids all start "f_", so none can take it.
export const REQUESTS_FOLDER = 'requests';

// The folder a conversation shows in: requests in theirs, every other one where the user filed it.
export const folderWithRequests = (requests, folderOf) => (pk) => (requests.has(pk) ? REQUESTS_FOLDER : folderOf(pk));

// What the one notification for all requests says.
export function requestsNotice(count) {
  return { title: 'Message requests', body: count === 1 ? '1 new message request' : `${count} new message requests` };
}
