// The short message chip at the bottom of the window.
let hideTimer = null;

export function toast(text, ms = 2200) {
  let el = document.getElementById('toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toast';
    el.className = 'toast';
    el.setAttribute('role', 'status');
    document.body.append(el);
  }
  el.textContent = String(text ?? '');
  el.classList.remove('show');
  void el.offsetWidth; // restart the fade on back-to-back toasts
  el.classList.add('show');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => el.classList.remove('show'), ms);
}
