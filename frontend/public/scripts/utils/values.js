// Helpers for values of unknown shape (catalogue replies, stored records), with
// no imports of their own, so that state.js and the data modules can use them
// without pulling in the rest of the page.

// Absent values (undefined, null) are empty text; anything else its string form.
export function asText(value) {
  return value === undefined || value === null ? '' : String(value);
}

// A plain record: an object that is not null and not a list.
export function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}
