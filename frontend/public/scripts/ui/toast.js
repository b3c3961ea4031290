// One short message line near the bottom of the window.
const TOAST_MS = 2000;
let hideTimer = 0;

// The toast is a polite live region: screen readers say each message once it is
// shown. A region is only heard when it was on the page before its text changed, so
// the page makes it at start (`toastElement` from initAccessibility).
export function toastElement() {
  let toast = document.getElementById('toast');
  if (toast) return toast;
  toast = document.createElement('div');
  toast.id = 'toast';
  toast.setAttribute('role', 'status');
  toast.setAttribute('aria-live', 'polite');
  toast.setAttribute('aria-atomic', 'true');
  Object.assign(toast.style, {
    position: 'fixed',
    bottom: '90px',
    left: '50%',
    transform: 'translateX(-50%)',
    background: '#1e1e1e',
    border: '1px solid rgba(255, 255, 255, 0.1)',
    color: '#ffffff',
    fontSize: '13px',
    fontFamily: 'Inter, sans-serif',
    padding: '9px 16px',
    borderRadius: '8px',
    boxShadow: '0 6px 20px rgba(0, 0, 0, 0.35)',
    whiteSpace: 'nowrap',
    zIndex: '9998',
    pointerEvents: 'none',
    opacity: '0',
    transition: 'opacity 0.2s',
  });
  document.body.appendChild(toast);
  return toast;
}

// `kind` ("error", "warning") is accepted from callers; every toast looks alike.
// eslint-disable-next-line no-unused-vars
export function flashToast(message, kind) {
  const toast = toastElement();
  toast.textContent = String(message ?? '');
  toast.style.opacity = '1';
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    toast.style.opacity = '0';
  }, TOAST_MS);
}
