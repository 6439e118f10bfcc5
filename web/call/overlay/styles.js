// The call interface's one style sheet, added to the document with the overlay so the module
// needs no file of its own. Colours are the panel's. The pill sits above the composer row, so a
// minimised call leaves the send button free.
const CSS = `
#kestro-call-ui{position:fixed;inset:0;pointer-events:none;z-index:2147483000;font-family:inherit}
#kestro-call-ui [hidden]{display:none!important}
.hc-overlay{position:absolute;inset:0;pointer-events:auto;background:rgba(14,19,28,.96);color:#e7eaf1;overflow:hidden}
.hc-remote-video{position:absolute;inset:0;width:100%;height:100%;object-fit:cover;background:#0e131c}
.hc-card{position:absolute;inset:0;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:16px;padding:24px;box-sizing:border-box}
.hc-avatar{width:88px;height:88px;border-radius:50%;background:#1a2130;color:#38BDF8;font-size:32px;font-weight:600;display:flex;align-items:center;justify-content:center}
.hc-name{font-size:19px;font-weight:600;max-width:90%;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.hc-status{font-size:13px;color:#8b98a9}
.hc-tiles{position:absolute;inset:72px 0 160px;display:flex;flex-wrap:wrap;justify-content:center;align-content:center;gap:14px}
.hc-local-video{position:absolute;top:14px;right:14px;width:110px;height:160px;border-radius:12px;object-fit:cover;transform:scaleX(-1);background:#0a0f17;border:1px solid rgba(255,255,255,.12);box-shadow:0 4px 16px rgba(0,0,0,.4)}
.hc-controls{position:absolute;left:0;right:0;bottom:36px;display:flex;flex-wrap:wrap;justify-content:center;gap:14px;padding:0 14px}
.hc-btn{width:56px;height:56px;border-radius:50%;border:0;background:#1a2130;color:#e7eaf1;display:flex;align-items:center;justify-content:center;cursor:pointer;padding:0}
.hc-btn:disabled{opacity:.55;cursor:default}
.hc-btn.hc-danger{background:#f6768a;color:#0e131c}
.hc-btn.hc-go{background:#4fd1a5;color:#0e131c}
.hc-btn.hc-warn{background:#f4c430;color:#0e131c}
.hc-btn.hc-accent{background:#38BDF8;color:#0e131c}
.hc-vstatus{position:absolute;left:0;right:0;bottom:120px;text-align:center;font-size:13px;text-shadow:0 1px 3px rgba(0,0,0,.8)}
.hc-min{position:absolute;top:14px;left:14px;width:34px;height:34px;border-radius:50%;border:0;background:rgba(255,255,255,.08);color:#e7eaf1;display:flex;align-items:center;justify-content:center;cursor:pointer;padding:0}
.hc-pill{position:absolute;right:14px;bottom:84px;max-width:280px;pointer-events:auto;display:flex;align-items:center;gap:8px;background:#0c3f55;color:#e7eaf1;border-radius:999px;padding:6px 8px;font-size:13px;cursor:pointer;box-shadow:0 4px 16px rgba(0,0,0,.35)}
.hc-pill-icon,.hc-pill-end{flex:none;width:22px;height:22px;border-radius:50%;display:flex;align-items:center;justify-content:center;color:#0e131c}
.hc-pill-icon{background:#4fd1a5}
.hc-pill-end{background:#f6768a;border:0;padding:0;cursor:pointer}
.hc-pill svg{width:14px;height:14px}
.hc-pill-text{white-space:nowrap;overflow:hidden;text-overflow:ellipsis;min-width:0}
.hc-tile{width:118px;max-width:140px;box-sizing:border-box;display:flex;flex-direction:column;align-items:center;gap:8px;padding:14px 10px 10px;background:#141a24;border:1px solid rgba(255,255,255,.08);border-radius:14px}
.hc-tile-face{position:relative;width:68px;height:68px}
.hc-ring{position:absolute;inset:0;width:68px;height:68px;transform:rotate(-90deg)}
.hc-ring circle{fill:none;stroke-width:3}
.hc-ring-track{stroke:rgba(255,255,255,.08)}
.hc-ring-level{stroke:#38BDF8}
.hc-tile-disc{position:absolute;left:7px;top:7px;width:54px;height:54px;border-radius:50%;background:#1a2130;color:#38BDF8;font-size:20px;font-weight:600;display:flex;align-items:center;justify-content:center}
.hc-tile-disc.hc-pending{opacity:.6}
.hc-badge-muted{position:absolute;right:-4px;bottom:-2px;width:22px;height:22px;border-radius:50%;background:#f4c430;font-size:12px;display:flex;align-items:center;justify-content:center}
.hc-badge-host{position:absolute;left:-6px;bottom:-2px;height:18px;line-height:18px;padding:0 6px;border-radius:9px;background:#38BDF8;color:#0e131c;font-size:10px;font-weight:700}
.hc-tile-name{font-size:13px;font-weight:600;max-width:120px;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.hc-tile-sub{font-size:11px;color:#8b98a9;min-height:14px}
.hc-upgrade-banner{position:absolute;top:60px;left:50%;transform:translateX(-50%);background:rgba(20,26,36,.95);border-radius:999px;padding:8px 16px;font-size:13px;white-space:nowrap}
.hc-upgrade-modal,.hc-picker{position:absolute;inset:0;background:rgba(10,15,23,.82);display:flex;align-items:center;justify-content:center;padding:16px;box-sizing:border-box}
.hc-upgrade-card,.hc-picker-card{width:100%;max-width:340px;background:#141a24;border-radius:16px;padding:20px;box-sizing:border-box;display:flex;flex-direction:column;gap:12px}
.hc-upgrade-title,.hc-picker-title{font-size:16px;font-weight:600;overflow-wrap:anywhere}
.hc-upgrade-text{font-size:13px;color:#8b98a9}
.hc-upgrade-buttons{display:flex;gap:10px;justify-content:flex-end}
.hc-text-btn{border:0;border-radius:10px;padding:9px 16px;font:inherit;font-size:14px;font-weight:600;cursor:pointer;background:#1a2130;color:#e7eaf1}
.hc-text-btn.hc-danger{background:#f6768a;color:#0e131c}
.hc-text-btn.hc-go{background:#4fd1a5;color:#0e131c}
.hc-picker-list{display:flex;flex-direction:column;gap:6px;max-height:50vh;overflow:auto}
.hc-picker-item{border:0;border-radius:10px;padding:10px 12px;text-align:left;font:inherit;font-size:14px;background:#1a2130;color:#e7eaf1;cursor:pointer;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.hc-picker-item:hover{background:#223049}
.hc-picker-empty{font-size:13px;color:#8b98a9}
`;

export function addStyles(doc) {
  if (doc.getElementById('kestro-call-styles')) return;
  const style = doc.createElement('style');
  style.id = 'kestro-call-styles';
  style.textContent = CSS;
  doc.head.appendChild(style);
}
