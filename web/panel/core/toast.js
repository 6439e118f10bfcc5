// The short message chip at the bottom of the window.
let hideTimer = null;

// `action` {label, onClick} adds a button to the chip, which then takes clicks while it shows.
export function toast(text, ms = 2200, action = null) {
  let el = document.getElementById('toast');
  if (!el) {
    el = document.createElement('div');
    el.id = 'toast';
    el.className = 'toast';
    el.setAttribute('role', 'status');
    document.body.append(el);
  }
  el.replaceChildren(document.createTextNode(String(text ?? '')));
  if (action) {
    const btn = document.createElement('button');
    btn.type = 'button';
    btn.className = 'toast-action';
    btn.textContent = action.label;
    btn.addEventListener('click', () => {
      el.classList.remove('show', 'with-action');
      action.onClick();
    });
    el.append(btn);
  }
  el.classList.remove('show');
  el.classList.toggle('with-action', Boolean(action));
  void el.offsetWidth; // restart the fade on back-to-back toasts
  el.classList.add('show');
  clearTimeout(hideTimer);
  hideTimer = setTimeout(() => el.classList.remove('show', 'with-action'), ms);
}
