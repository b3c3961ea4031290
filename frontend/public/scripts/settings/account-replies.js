// Small pieces shared by the account's settings: the catalogue's message in a
// refusal, and the dates it sends as seconds.

// The `error` of a JSON refusal, else `fallback`.
export async function refusalMessage(reply, fallback) {
  try {
    const body = await reply.json();
    if (body && typeof body.error === 'string' && body.error.trim()) return body.error;
  } catch {
    // not JSON: the fixed text says enough
  }
  return fallback;
}

const dateFormat = new Intl.DateTimeFormat(undefined, { dateStyle: 'medium', timeStyle: 'short' });

// A time the catalogue sends in seconds since 1970, for people; '' for none.
export function formatSeconds(seconds) {
  if (!Number.isFinite(seconds) || seconds <= 0) return '';
  return dateFormat.format(new Date(seconds * 1000));
}
