// Small DOM helpers shared by every panel view.

export const $ = (id) => document.getElementById(id);

// Sets an error line's text; no text clears it.
export function err(el, text) {
  if (el) el.textContent = text ? String(text) : '';
}

// Element builder. "class" sets the class name, "text" the text content (never parsed as markup),
// "onX" adds a listener for event X, anything else becomes an attribute. Kids may be one value or
// a list; null and undefined are skipped, strings become text nodes.
export function h(tag, attrs, kids) {
  const el = document.createElement(tag);
  if (attrs) {
    for (const key of Object.keys(attrs)) {
      const value = attrs[key];
      if (value === undefined || value === null) continue;
      if (key === 'class') el.className = value;
      else if (key === 'text') el.textContent = String(value);
      else if (key.startsWith('on')) {
        // Handlers are functions only; text is never turned into an inline handler.
        if (typeof value === 'function') el.addEventListener(key.slice(2), value);
      }
      else el.setAttribute(key, String(value));
    }
  }
  if (kids !== undefined && kids !== null) {
    for (const kid of Array.isArray(kids) ? kids : [kids]) {
      if (kid === undefined || kid === null) continue;
      el.append(kid instanceof Node ? kid : document.createTextNode(String(kid)));
    }
  }
  return el;
}
