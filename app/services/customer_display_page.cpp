/*
 * Holds the customer screen as one page whose script draws what arrives over a WebSocket at "/ws".
 * A "config" message is merged into the script's settings, removes the idle screen and rebuilds
 * layout and media; "cart" redraws the lines and totals; "payment" covers the screen for 4 seconds
 * and then empties the cart. Unreadable messages and unknown types are ignored. When the
 * connection closes, the script tries again after 2 seconds, so a restarted server at the same
 * address gets its screens back without a reload.
 */
#include "services/customer_display_page.h"

namespace customer_display {

namespace {

// Every text that comes from a message is set with textContent, never parsed as markup.
const char kPage[] = R"KBPAGE(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Kavro — Customer Display</title>
<style>
  * { box-sizing: border-box; margin: 0; padding: 0; }
  html, body { height: 100%; overflow: hidden; font-family: "Segoe UI", Roboto, Helvetica, Arial, sans-serif; }
  body.dark { background: #111418; color: #f2f4f7; }
  body.light { background: #f5f6f8; color: #1b1f24; }
  .hidden { display: none !important; }
  #badge { position: fixed; top: 12px; right: 16px; z-index: 20; display: flex; align-items: center; gap: 6px;
           padding: 4px 10px; border-radius: 12px; font-size: 13px; background: rgba(127,127,127,0.18); }
  #badge .dot { width: 9px; height: 9px; border-radius: 50%; background: #9aa0a6; }
  #badge.live .dot { background: #2ecc71; }
  #badge.down .dot { background: #e74c3c; }
  #idle { position: fixed; inset: 0; display: flex; flex-direction: column; align-items: center;
          justify-content: center; gap: 18px; }
  #idle img { max-width: 40vw; max-height: 20vh; }
  #idle .title { font-size: 28px; letter-spacing: 1px; }
  .pulse { width: 14px; height: 14px; border-radius: 50%; background: #3b82f6; animation: pulse 1.4s infinite; }
  @keyframes pulse { 0% { opacity: 1; transform: scale(1); } 50% { opacity: 0.3; transform: scale(1.5); } 100% { opacity: 1; transform: scale(1); } }
  #main { position: fixed; inset: 0; display: flex; }
  #main.cart-right { flex-direction: row-reverse; }
  #cart { flex: 1 1 40%; display: flex; flex-direction: column; min-width: 0; padding: 16px; }
  #media { flex: 1 1 60%; position: relative; overflow: hidden; background: #000; display: flex;
           align-items: center; justify-content: center; color: #9aa0a6; }
  #main.cart-only #cart { flex-basis: 100%; }
  #main.media-only #media { flex-basis: 100%; }
  .head { display: flex; align-items: center; gap: 12px; margin-bottom: 12px; }
  .head img { height: 36px; }
  .order-badge { font-weight: 700; font-size: 14px; letter-spacing: 2px; padding: 4px 10px; border-radius: 8px;
                 background: rgba(59,130,246,0.18); color: #3b82f6; }
  .cols, .item, .row, .totalbar { display: grid; grid-template-columns: 1fr 70px 120px; gap: 8px; }
  .cols { font-size: 13px; opacity: 0.7; padding: 6px 0; border-bottom: 1px solid rgba(127,127,127,0.3); }
  .cols span:nth-child(2), .item .qty { text-align: center; }
  .cols span:nth-child(3), .item .price, .row .amount, .totalbar .amount { text-align: right; }
  #items { flex: 1 1 auto; overflow-y: auto; }
  .item { padding: 10px 0; border-bottom: 1px solid rgba(127,127,127,0.15); font-size: 18px; }
  .item .sub { font-size: 13px; opacity: 0.7; margin-top: 2px; }
  #waiting { padding: 40px 0; text-align: center; opacity: 0.6; font-size: 18px; }
  #summary .row { grid-template-columns: 1fr 120px; padding: 4px 0; font-size: 15px; }
  #summary .row.due { font-weight: 700; }
  .totalbar { grid-template-columns: 1fr 200px; margin-top: 10px; padding: 14px 12px; border-radius: 10px;
              font-size: 24px; font-weight: 700; background: #3b82f6; color: #fff; }
  #media img, #media video { position: absolute; inset: 0; width: 100%; height: 100%; object-fit: contain;
                             transition: opacity 1s ease; }
  #overlay { position: fixed; inset: 0; z-index: 30; display: flex; flex-direction: column; align-items: center;
             justify-content: center; gap: 16px; background: rgba(17,20,24,0.94); color: #fff; }
  #overlay .thanks { font-size: 56px; font-weight: 700; }
  #overlay .paid { font-size: 28px; }
</style>
</head>
<body class="dark">
<div id="badge"><span class="dot"></span><span id="badgeText">Connecting…</span></div>
<div id="idle">
  <img class="logo" src="/logo/dark" alt="Kavro">
  <div class="title">Customer Display</div>
  <div class="pulse"></div>
</div>
<div id="main" class="hidden">
  <div id="cart">
    <div class="head"><img class="logo" src="/logo/dark" alt="Kavro"><span class="order-badge">YOUR ORDER</span></div>
    <div class="cols"><span>Item</span><span>Qty</span><span>Price</span></div>
    <div id="items"></div>
    <div id="summary"></div>
    <div class="totalbar"><span>Total</span><span class="amount" id="total"></span></div>
  </div>
  <div id="media"></div>
</div>
<div id="overlay" class="hidden">
  <div class="thanks">Thank You!</div>
  <div class="paid" id="paid"></div>
</div>
<script>
(function () {
  "use strict";
  var config = { mode: "split", cartSide: "left", slideshowDelay: 5, mediaFiles: [],
                 businessName: "DirarIZI", currency: "$", theme: "dark" };
  var slideTimer = null;
  var overlayTimer = null;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) { e.className = cls; }
    if (text !== undefined) { e.textContent = String(text); }
    return e;
  }
  function money(v) {
    var n = Number(v);
    return (isFinite(n) ? n : 0).toFixed(2);
  }
  function currencyOf(msg) {
    if (msg && msg.currency !== undefined && msg.currency !== null && String(msg.currency) !== "") {
      return String(msg.currency);
    }
    if (config.currency !== undefined && config.currency !== null && String(config.currency) !== "") {
      return String(config.currency);
    }
    return "$";
  }
  function setBadge(state, text) {
    var badge = document.getElementById("badge");
    badge.className = state;
    document.getElementById("badgeText").textContent = text;
  }

  function applyConfig() {
    var light = config.theme === "light";
    document.body.className = light ? "light" : "dark";
    var logos = document.querySelectorAll("img.logo");
    for (var i = 0; i < logos.length; i++) { logos[i].src = light ? "/logo/light" : "/logo/dark"; }
    var main = document.getElementById("main");
    var cart = document.getElementById("cart");
    var media = document.getElementById("media");
    main.className = "";
    cart.classList.remove("hidden");
    media.classList.remove("hidden");
    if (config.mode === "cart_only") {
      main.className = "cart-only";
      media.classList.add("hidden");
    } else if (config.mode === "media_only") {
      main.className = "media-only";
      cart.classList.add("hidden");
    } else if (config.cartSide === "right") {
      main.className = "cart-right";
    }
    document.getElementById("idle").classList.add("hidden");
    buildMedia();
  }

  function mediaUrl(path) { return "/media/" + encodeURIComponent(path); }
  function endsWithAny(path, endings) {
    var p = path.toLowerCase();
    for (var i = 0; i < endings.length; i++) {
      if (p.length >= endings[i].length && p.slice(-endings[i].length) === endings[i]) { return true; }
    }
    return false;
  }

  function buildMedia() {
    var media = document.getElementById("media");
    if (slideTimer) { clearInterval(slideTimer); slideTimer = null; }
    while (media.firstChild) { media.removeChild(media.firstChild); }
    var files = [];
    var list = Array.isArray(config.mediaFiles) ? config.mediaFiles : [];
    for (var i = 0; i < list.length; i++) {
      if (typeof list[i] === "string" && list[i].trim() !== "") { files.push(list[i]); }
    }
    if (files.length === 0) {
      media.appendChild(el("div", "nomedia", "No media configured"));
      return;
    }
    var videos = files.filter(function (f) { return endsWithAny(f, [".mp4", ".mov", ".avi", ".webm", ".mkv"]); });
    if (videos.length > 0) {
      var video = document.createElement("video");
      video.src = mediaUrl(videos[0]);
      video.loop = true;
      video.autoplay = true;
      video.muted = false;
      video.controls = false;
      media.appendChild(video);
      var played = video.play();
      if (played && played.catch) { played.catch(function () {}); }
      return;
    }
    var pictures = files.filter(function (f) { return endsWithAny(f, [".jpg", ".jpeg", ".png", ".gif", ".webp", ".bmp"]); });
    var shown = [];
    pictures.forEach(function (f, idx) {
      var img = document.createElement("img");
      img.alt = "";
      img.src = mediaUrl(f);
      img.style.opacity = idx === 0 ? "1" : "0";
      img.onerror = function () { img.classList.add("hidden"); };
      media.appendChild(img);
      shown.push(img);
    });
    if (shown.length > 1) {
      var delay = Number(config.slideshowDelay);
      if (!isFinite(delay) || delay <= 0) { delay = 5; }
      var current = 0;
      slideTimer = setInterval(function () {
        shown[current].style.opacity = "0";
        current = (current + 1) % shown.length;
        shown[current].style.opacity = "1";
      }, delay * 1000);
    }
  }

  function summaryRow(label, text, due) {
    var row = el("div", due ? "row due" : "row");
    row.appendChild(el("span", "", label));
    row.appendChild(el("span", "amount", text));
    return row;
  }

  function renderCart(msg) {
    var items = Array.isArray(msg.items) ? msg.items : [];
    var list = document.getElementById("items");
    var summary = document.getElementById("summary");
    var cur = currencyOf(msg);
    while (list.firstChild) { list.removeChild(list.firstChild); }
    while (summary.firstChild) { summary.removeChild(summary.firstChild); }
    if (items.length === 0) {
      list.appendChild(el("div", "", "Waiting for order…")).id = "waiting";
      document.getElementById("total").textContent = cur + " 0.00";
      return;
    }
    items.forEach(function (it) {
      var row = el("div", "item");
      var name = el("div", "name");
      name.appendChild(el("div", "", it.name === undefined || it.name === null ? "" : it.name));
      if (it.modifier_name) { name.appendChild(el("div", "sub", it.modifier_name)); }
      if (it.note) { name.appendChild(el("div", "sub", "\uD83D\uDCDD " + it.note)); }
      row.appendChild(name);
      row.appendChild(el("span", "qty", "×" + (it.qty === undefined ? "" : it.qty)));
      row.appendChild(el("span", "price", cur + " " + money(it.price)));
      list.appendChild(row);
    });
    var total = msg.total;
    var s = msg.summary;
    if (s && typeof s === "object" && s.show === true) {
      var sc = (s.currency !== undefined && s.currency !== null && String(s.currency) !== "") ? String(s.currency) : cur;
      if (Number(s.discount) > 0) { summary.appendChild(summaryRow("Discount", "-" + sc + " " + money(s.discount))); }
      if (Number(s.tip) > 0) { summary.appendChild(summaryRow("Tip", "+" + sc + " " + money(s.tip))); }
      if (Number(s.shipping) > 0) { summary.appendChild(summaryRow("Delivery", "+" + sc + " " + money(s.shipping))); }
      if (Number(s.package) > 0) { summary.appendChild(summaryRow("Packaging", "+" + sc + " " + money(s.package))); }
      summary.appendChild(summaryRow("TOTAL DUE", sc + " " + money(s.final_total), true));
      document.getElementById("total").textContent = sc + " " + money(s.final_total);
    } else {
      document.getElementById("total").textContent = cur + " " + money(total);
    }
    list.scrollTop = list.scrollHeight;
  }

  function showPayment(msg) {
    document.getElementById("paid").textContent = "Total Paid: " + currencyOf(msg) + " " + money(msg.total);
    var overlay = document.getElementById("overlay");
    overlay.classList.remove("hidden");
    if (overlayTimer) { clearTimeout(overlayTimer); }
    overlayTimer = setTimeout(function () {
      overlay.classList.add("hidden");
      overlayTimer = null;
      renderCart({ items: [] });
    }, 4000);
  }

  function handle(msg) {
    if (!msg || typeof msg !== "object") { return; }
    if (msg.type === "config") {
      for (var k in msg) {
        if (k !== "type" && Object.prototype.hasOwnProperty.call(msg, k)) { config[k] = msg[k]; }
      }
      applyConfig();
    } else if (msg.type === "cart") {
      renderCart(msg);
    } else if (msg.type === "payment") {
      showPayment(msg);
    }
  }

  function connect() {
    var ws;
    try {
      ws = new WebSocket("ws://" + location.host + "/ws");
    } catch (e) {
      setTimeout(connect, 2000);
      return;
    }
    ws.onopen = function () { setBadge("live", "Live"); };
    ws.onmessage = function (ev) {
      var msg;
      try { msg = JSON.parse(ev.data); } catch (e) { return; }
      handle(msg);
    };
    ws.onclose = function () {
      setBadge("down", "Reconnecting…");
      setTimeout(connect, 2000);
    };
  }

  renderCart({ items: [] });
  connect();
})();
</script>
</body>
</html>
)KBPAGE";

} // namespace

// The script and the server share a contract that must change on both sides together: the message
// types, the field names, and the "/logo/" and "/media/" paths. Media names are sent through
// encodeURIComponent, so a slash inside a name arrives as "%2F" and the server decodes it once. In
// the media area the first video wins over all pictures; otherwise pictures rotate every
// slideshowDelay seconds, with 5 used for a delay that is zero, negative or not a number. The
// cart's total comes from the summary's final_total when summary.show is true, and from the
// message's total otherwise.
const QByteArray& pageHtml()
{
    // sizeof counts the literal's closing zero byte, so one is subtracted; otherwise the page
    // would end in a stray NUL and its Content-Length would be one too high. Passing the length
    // also spares a search for the end of the text. The array is built on the first call and
    // reused by later ones.
    static const QByteArray page(kPage, static_cast<qsizetype>(sizeof(kPage) - 1));
    // The static outlives the call, so the reference handed out remains valid for later requests.
    return page;
}

} // namespace customer_display
