// "Add person": the host picks one of the hosting page's contacts to add to the call. The list is
// read afresh each time it opens; labels go in as text only.
function el(doc, tag, cls, text) {
  const node = doc.createElement(tag);
  node.className = cls;
  if (text !== undefined) node.textContent = text;
  return node;
}

export function createPicker({ doc, parent, contacts, add, onError }) {
  const box = el(doc, 'div', 'hc-picker');
  box.hidden = true;
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-label', 'Add person');
  const card = el(doc, 'div', 'hc-picker-card');
  const title = el(doc, 'div', 'hc-picker-title', 'Add person');
  const list = el(doc, 'div', 'hc-picker-list');
  const cancel = el(doc, 'button', 'hc-text-btn', 'Cancel');
  cancel.type = 'button';
  cancel.addEventListener('click', () => close());
  card.append(title, list, cancel);
  box.appendChild(card);
  parent.appendChild(box);

  function close() {
    box.hidden = true;
    list.replaceChildren();
  }

  async function open() {
    const people = await contacts();
    list.replaceChildren(
      ...(people.length
        ? people.map(({ pkHex, label }) => {
            const b = el(doc, 'button', 'hc-picker-item', label);
            b.type = 'button';
            b.dataset.pk = pkHex;
            b.addEventListener('click', async () => {
              close();
              const res = await add(pkHex, label);
              if (!res?.ok) onError(res?.err);
            });
            return b;
          })
        : [el(doc, 'div', 'hc-picker-empty', 'No contacts to add')]),
    );
    box.hidden = false;
  }

  return { open, close, isOpen: () => !box.hidden };
}
