// The Downloads view's app entries: each points at the address set for it in
// the page's configuration and stays hidden while that address is empty. The
// link to the install notes is always there, so the view never leads nowhere.
import { androidAppUrl, installNotesUrl, windowsInstallerUrl } from '../config.js';

export function fillAppDownloads(
  addresses = { androidAppUrl, windowsInstallerUrl, installNotesUrl },
) {
  const entries = [
    ['androidDownloadBtn', addresses.androidAppUrl],
    ['windowsDownloadBtn', addresses.windowsInstallerUrl],
  ];
  for (const [id, address] of entries) {
    const entry = document.getElementById(id);
    if (!entry) continue;
    const url = typeof address === 'string' ? address.trim() : '';
    if (url) entry.setAttribute('href', url);
    else entry.removeAttribute('href');
    entry.hidden = !url;
  }
  const notes = document.getElementById('installNotesLink');
  if (notes && addresses.installNotesUrl) notes.setAttribute('href', addresses.installNotesUrl);
}
