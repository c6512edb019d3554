<?php
// A second, independent backup service for tests, run as the router of PHP's built-in server:
//
//   PARLO_PEER_DATA=DIR PARLO_PEER_VERSION=1.2 php -S 127.0.0.1:PORT parlo-peer.php
//
// It answers the settings page, the account endpoint, the archive upload and the archive
// downloads of one backup host over plain HTTP. There is no login: any well-formed member id is a
// member. Data below DIR:
//   DIR/settings.txt     optional: the settings page as it is served, in place of the defaults
//   DIR/usedpercent      optional number: the storage use the free-space query reports
//   DIR/<id>/__*.zip     the member's stored archives
//   DIR/<id>/lastupload  the Unix time of the member's last upload that stored anything
// Large uploads need upload_max_filesize and post_max_size set with -d, and upload_tmp_dir where
// PHP spools the parts it receives (outside DIR: a member id may be any folder name there).

const ARCHIVES = [
    // archive name => [upload field, usage key]
    '__Fonts.zip' => ['UserFile004', 'Fonts'],
    '__Interface.zip' => ['UserFile001', 'Interface'],
    '__WDB.zip' => ['UserFile003', 'WDB'],
    '__WTF.zip' => ['UserFile002', 'WTF'],
];
const DEFAULT_SETTINGS = [
    'MAX_UPLOAD_LIMIT' => '200',
    'DOWNLOAD_INTERVAL' => '5',
    'DOWNLOAD_ADDPOINT_ENABLE' => 'N',
    'DOWNLOAD_DEFAULT_SIZE' => '100',
    'SIZE_FOR_ADDPOINT' => '10',
    'POINT_FOR_DNLOAD' => '0',
    'POINT_FOR_EXCEED' => '0',
    'POINT_FOR_WDB' => '0',
];

function data_dir(): string
{
    $dir = getenv('PARLO_PEER_DATA');
    if ($dir === false || $dir === '' || !is_dir($dir)) {
        reply(500, "data folder missing\n");
    }
    return rtrim($dir, '/');
}

function reply(int $status, string $body, string $type = 'text/plain; charset=UTF-8'): never
{
    http_response_code($status);
    header('Content-Type: ' . $type);
    header('Content-Length: ' . strlen($body));
    echo $body;
    exit;
}

// "-ERR", then filler up to the 15 characters the client skips, then the message.
function error_reply(int $status, string $message): never
{
    reply($status, str_pad('-ERR<br>', 15) . $message);
}

function valid_id(string $id): bool
{
    return preg_match('/^[A-Za-z0-9_.-]{1,38}$/D', $id) === 1 && $id !== '.' && $id !== '..';
}

// Form and query fields as the client sends them: unescaped, so they are not decoded either.
function raw_fields(string $text): array
{
    $fields = [];
    foreach (explode('&', $text) as $pair) {
        if ($pair === '') {
            continue;
        }
        $eq = strpos($pair, '=');
        $key = $eq === false ? $pair : substr($pair, 0, $eq);
        $fields[$key] = $eq === false ? '' : substr($pair, $eq + 1);
    }
    return $fields;
}

function member_dir(string $id): string
{
    return data_dir() . '/' . $id;
}

// Writes by temporary file and rename, so a reader sees the old content or the new, never half.
function put_atomically(string $path, string $content): bool
{
    $tmp = $path . '.tmp-' . bin2hex(random_bytes(6));
    if (file_put_contents($tmp, $content) !== strlen($content) || !rename($tmp, $path)) {
        @unlink($tmp);
        return false;
    }
    return true;
}

// The zone the C library would use: TZ, else the zone /etc/localtime links to.
function set_local_zone(): void
{
    $zone = getenv('TZ');
    if ($zone === false || $zone === '') {
        $link = @readlink('/etc/localtime');
        $at = $link === false ? false : strpos($link, 'zoneinfo/');
        $zone = $at === false ? 'UTC' : substr($link, $at + strlen('zoneinfo/'));
    }
    if (!@date_default_timezone_set(ltrim($zone, ':'))) {
        date_default_timezone_set('UTC');
    }
}

function settings_page(): never
{
    $file = data_dir() . '/settings.txt';
    if (is_readable($file)) {
        reply(200, (string)file_get_contents($file));
    }
    $settings = DEFAULT_SETTINGS;
    $version = getenv('PARLO_PEER_VERSION');
    if ($version !== false && $version !== '') {
        $settings['CRRT_VERSION'] = $version;
    }
    $lines = [];
    foreach ($settings as $key => $value) {
        $lines[] = $key . '=' . $value;
    }
    reply(200, implode('<br>', $lines));
}

function usage_reply(string $id): never
{
    $dir = member_dir($id);
    $items = [];
    $total = 0;
    foreach (ARCHIVES as $name => [, $key]) {
        clearstatcache(true, "$dir/$name");
        $size = is_file("$dir/$name") ? filesize("$dir/$name") : 0;
        $total += $size;
        $items[] = $key . '=' . $size;
    }
    $last = '';
    if (is_readable("$dir/lastupload")) {
        $time = (int)file_get_contents("$dir/lastupload");
        if ($time > 0) {
            set_local_zone();
            $last = date('Y-m-d H:i:s', $time);
        }
    }
    reply(200, '+OK<br>' . implode('|', array_merge(['Data=' . $total], $items, ['LASTUPLOAD=' . $last])));
}

// Two digits before "%"; a full store reads 99, as three digits would be read as their last two.
function free_space_reply(): never
{
    $file = data_dir() . '/usedpercent';
    if (is_readable($file)) {
        $used = (int)trim((string)file_get_contents($file));
    } else {
        $total = @disk_total_space(data_dir());
        $free = @disk_free_space(data_dir());
        if (!$total || $free === false) {
            error_reply(500, '저장 공간을 확인할 수 없습니다.');
        }
        $used = (int)floor(($total - $free) * 100 / $total);
    }
    reply(200, sprintf('+OK<br>%02d%%', max(0, min(99, $used))));
}

function remove_all(string $id): never
{
    $dir = member_dir($id);
    foreach (array_merge(array_keys(ARCHIVES), ['lastupload']) as $name) {
        if (file_exists("$dir/$name") && !unlink("$dir/$name")) {
            error_reply(500, '파일을 삭제하지 못하였습니다.');
        }
    }
    reply(200, '+OK<br>');
}

function account(): never
{
    if ($_SERVER['REQUEST_METHOD'] !== 'POST') {
        header('Allow: POST');
        reply(405, "POST only\n");
    }
    $form = raw_fields((string)file_get_contents('php://input'));
    $mode = $form['mode'] ?? '';
    if ($mode === 'freespace') {
        free_space_reply();
    }
    if ($mode !== 'du' && $mode !== 'removeall') {
        error_reply(400, '알 수 없는 요청입니다.');
    }
    $id = $form['id'] ?? '';
    if (!valid_id($id)) {
        error_reply(400, '회원 아이디가 올바르지 않습니다.');
    }
    $mode === 'du' ? usage_reply($id) : remove_all($id);
}

function upload(string $query): never
{
    if ($_SERVER['REQUEST_METHOD'] !== 'POST') {
        header('Allow: POST');
        reply(405, "POST only\n");
    }
    $id = raw_fields($query)['userid'] ?? '';
    if (!valid_id($id)) {
        error_reply(400, '회원 아이디가 올바르지 않습니다.');
    }
    $dir = member_dir($id);
    if (!is_dir($dir) && !mkdir($dir, 0700) && !is_dir($dir)) {
        error_reply(500, '저장 폴더를 만들지 못하였습니다.');
    }
    $stored = [];
    foreach ($_FILES as $field => $file) {
        // A field sent twice comes as arrays; only single parts are archives.
        if (!is_string($file['name'] ?? null)) {
            continue;
        }
        $name = $file['name'];
        if (!isset(ARCHIVES[$name]) || ARCHIVES[$name][0] !== $field || $file['error'] !== UPLOAD_ERR_OK ||
            !is_uploaded_file($file['tmp_name'])) {
            error_log("parlo-peer: part $field ($name) refused, error {$file['error']}");
            continue;
        }
        $tmp = "$dir/.$name.tmp-" . bin2hex(random_bytes(6));
        if (!move_uploaded_file($file['tmp_name'], $tmp) || !rename($tmp, "$dir/$name")) {
            @unlink($tmp);
            error_reply(500, '파일을 저장하지 못하였습니다.');
        }
        $stored[] = $name;
    }
    if (!$stored) {
        error_reply(400, '받은 파일이 없습니다.');
    }
    if (!put_atomically("$dir/lastupload", (string)time())) {
        error_reply(500, '파일을 저장하지 못하였습니다.');
    }
    reply(200, '+OK<br>' . implode('|', $stored));
}

// RFC 9110: If-None-Match decides when present (weak comparison), else If-Modified-Since.
function not_modified(string $etag, int $mtime): bool
{
    $match = $_SERVER['HTTP_IF_NONE_MATCH'] ?? null;
    if ($match !== null) {
        $bare = preg_replace('/^W\//', '', $etag);
        foreach (explode(',', $match) as $tag) {
            $tag = trim($tag);
            if ($tag === '*' || preg_replace('/^W\//', '', $tag) === $bare) {
                return true;
            }
        }
        return false;
    }
    $since = $_SERVER['HTTP_IF_MODIFIED_SINCE'] ?? null;
    if ($since === null) {
        return false;
    }
    $time = strtotime($since);
    return $time !== false && $mtime <= $time;
}

function download(string $id, string $name): never
{
    if ($_SERVER['REQUEST_METHOD'] !== 'GET' && $_SERVER['REQUEST_METHOD'] !== 'HEAD') {
        header('Allow: GET, HEAD');
        reply(405, "GET only\n");
    }
    if (!valid_id($id) || !isset(ARCHIVES[$name])) {
        reply(404, "not found\n");
    }
    $path = member_dir($id) . '/' . $name;
    // One open file for the headers and the body: a concurrent upload renames a new file in,
    // this reply still sends the one it described.
    $f = @fopen($path, 'rb');
    if ($f === false) {
        reply(404, "not found\n");
    }
    $st = fstat($f);
    $etag = sprintf('"%x-%x-%x"', $st['ino'], $st['size'], $st['mtime']);
    header('ETag: ' . $etag);
    header('Last-Modified: ' . gmdate('D, d M Y H:i:s', $st['mtime']) . ' GMT');
    if (not_modified($etag, $st['mtime'])) {
        http_response_code(304);
        exit;
    }
    header('Content-Type: application/zip');
    header('Content-Length: ' . $st['size']);
    if ($_SERVER['REQUEST_METHOD'] === 'GET') {
        fpassthru($f);
    }
    fclose($f);
    exit;
}

// One line per request on the server's standard error, with the status it got.
register_shutdown_function(static function (): void {
    file_put_contents('php://stderr', sprintf("parlo-peer: %s %s -> %d\n", $_SERVER['REQUEST_METHOD'],
        $_SERVER['REQUEST_URI'], http_response_code()));
});

$uri = $_SERVER['REQUEST_URI'];
$q = strpos($uri, '?');
$path = $q === false ? $uri : substr($uri, 0, $q);
$query = $q === false ? '' : substr($uri, $q + 1);

if ($path === '/Morvel/html/new_config.php') {
    settings_page();
}
if ($path === '/Morvel/html/logo.html') {
    reply(200, "<html><body><p>Parlo</p></body></html>\n", 'text/html; charset=UTF-8');
}
if ($path === '/Morvel/html/auth.php') {
    account();
}
if ($path === '/Morvel/html/post.php') {
    upload($query);
}
if (preg_match('#^/Morvel/UserData/([^/]*)/([^/]*)$#D', $path, $m)) {
    download($m[1], $m[2]);
}
reply(404, "not found\n");
