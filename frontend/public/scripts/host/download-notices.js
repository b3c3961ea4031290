// Files the page asks for as attachments (the track and playlist menus' Download, the app links of the
// Downloads view) are saved by the window, outside the page. When one fails, the window raises the
// event below on the page's window, and the user is told which download failed and why.
import { flashToast } from '../ui/toast.js';

export const DOWNLOAD_FAILED_EVENT = 'orvel-download-failed';

// The name the user knows a download by: the file name the server gave, else the title the page put
// into its download request, else the last part of the address.
/** @param {{ name?: string, address?: string }} [download] */
export function failedDownloadName({ name, address } = {}) {
  if (typeof name === 'string' && name.trim()) return name.trim();
  if (typeof address !== 'string' || !address) return 'file';
  try {
    const url = new URL(address, 'http://localhost/');
    const title = url.searchParams.get('name');
    if (title && title.trim()) return title.trim();
    const last = url.pathname.split('/').filter(Boolean).pop();
    if (last) return decodeURIComponent(last);
  } catch {
    // an address that is no URL: fall through
  }
  return 'file';
}

export function downloadFailureText(detail = {}) {
  const reason =
    typeof detail.reason === 'string' && detail.reason ? detail.reason : 'Download failed';
  return `Failed to download "${failedDownloadName(detail)}": ${reason}`;
}

export function wireDownloadNotices(target = window) {
  target.addEventListener(DOWNLOAD_FAILED_EVENT, (/** @type {CustomEvent} */ event) => {
    const text = downloadFailureText(event.detail || {});
    console.error(text);
    flashToast(text, 'error');
  });
}
