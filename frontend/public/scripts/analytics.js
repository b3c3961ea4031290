// Loads the analytics tag only when this build names a tag id.
import { analyticsTagId, analyticsLoaderUrl } from './config.js';

export function installAnalytics(doc = document, win = window, tagId = analyticsTagId) {
  if (!tagId) return false;
  const loader = doc.createElement('script');
  loader.async = true;
  loader.src = `${analyticsLoaderUrl}?id=${encodeURIComponent(tagId)}`;
  doc.head.appendChild(loader);
  win.dataLayer = win.dataLayer || [];
  win.gtag = function gtag() {
    win.dataLayer.push(arguments);
  };
  win.gtag('js', new Date());
  win.gtag('config', tagId);
  return true;
}

if (typeof document !== 'undefined') installAnalytics();
