// Event kinds of backups and phone claims, and the backup query bound.
export const APP_DATA_KIND = 30078; // NIP-78 application data, addressable by author and "d" tag
export const DELETION_KIND = 5; // NIP-09 deletion request
// Candidates asked for per relay when fetching a backup: enough that junk published under the
// same tag cannot hide the owner's backup behind the newest event.
export const BACKUP_QUERY_LIMIT = 20;
