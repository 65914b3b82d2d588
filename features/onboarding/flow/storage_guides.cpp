/*
 * Builds the setup guides for the storage providers and hands out pointers to them. Builder
 * functions put each guide together from the small helpers at the top, and guides() collects the
 * results in a static map on first use. storageGuideFor looks a guide up by option id, and
 * webDavGuideFor turns a slug into an id and takes the same way. A guide holds one list of steps
 * for both flows: steps(join) filters it, and a join title on a step swaps its texts. titleParts
 * stands apart from the table and cuts a step's title into pieces for display.
 */
#include "features/onboarding/flow/storage_guides.h"

#include <map>

namespace ombrel {
namespace {

using K = GuideInputKind;
using I = GuideIcon;

// The three intros fill joinIntro, the first member of a guide. This one goes with the S3 guides,
// the next with services where the user makes an app password, and the last with guides that have
// no step for making one.
const std::string kS3Intro =
    "Enter the bucket and keys your first device uses. If the secret key is gone, make a new pair as below; "
    "the "
    "first device keeps its own.";
const std::string kAppPasswordIntro =
    "Enter the address, user and app password your first device uses. If the app password is gone, make a "
    "new "
    "one as below; the first device keeps its own.";
const std::string kPasswordIntro = "Enter the address, user and password your first device uses.";

// An input for one named WebDAV field. The key tells apart inputs that share the kind `field`,
// such as share and folder in one Synology step. It is plain text, so the compiler does not notice
// a misspelt one.
GuideInput field(const char* key) {
  return {std::string(key), K::field};
}
// An input whose kind says enough, so it has no key. K::keys stands for the access key ID and the
// secret together, which is why an S3 guide places it once and not twice.
GuideInput input(K kind) {
  return {std::nullopt, kind};
}

// A step shown on join under its own title; `dropped` steps are left out on join.
GuideStep step(std::string title, I icon, std::optional<std::string> detail, std::vector<GuideInput> inputs,
               bool kept) {
  // The two empty values are joinTitle and joinDetail, which joinAs fills in afterwards. The order
  // must follow the members of GuideStep, as nothing here is named.
  return {std::move(title), icon, std::move(detail), std::move(inputs), std::nullopt, std::nullopt, kept};
}
// Gives a step its own wording for joining. The join title alone is enough for StorageGuide::steps
// to show it, so the steps wrapped here are built with `kept` false.
GuideStep joinAs(GuideStep base, std::string joinTitle,
                 std::optional<std::string> joinDetail = std::nullopt) {
  base.joinTitle = std::move(joinTitle);
  // Left empty, this hides the detail on join: shownDetail goes by joinTitle alone and does not
  // fall back to the text for creating. The Hetzner bucket step uses that, since naming rules are
  // of no use for a bucket that exists.
  base.joinDetail = std::move(joinDetail);
  return base;
}

// Closes the WebDAV guides except Seafile and Synology, which ask for the folder beside the
// library or share it lies in. A creating device lets the app make the folder, while a joining one
// has to name the existing folder, hence the two titles. A detail passed in is seen only when
// creating.
GuideStep folderStep(std::optional<std::string> detail = std::nullopt) {
  return joinAs(
      step("A folder for Ombrel, made by the app", I::folder, std::move(detail), {field("folder")}, false),
      "The folder your first device uses");
}

// The members go in by position: joinIntro, linkTitle, signUpUrl, signInUrl, allSteps. The first
// four are all strings, so swapping two of them still compiles. On join the five steps shrink to
// three, location, bucket and credentials, because creating the bucket and setting its visibility
// have neither a join title nor the `kept` flag.
StorageGuide hetznerGuide() {
  const std::string console = "https://console.hetzner.com/";
  return {
      kS3Intro,
      "Open the Hetzner Console",
      console,
      console,
      {step("In your project, **Object Storage** › **Create Bucket**", I::bucket,
            "Billing starts once the bucket exists.", {}, false),
       joinAs(step("Pick a **Location**, the same one here", I::location,
                   "All three are in the EU: Falkenstein and Nuremberg in Germany, Helsinki in Finland.",
                   {input(K::region)}, false),
              "The location of the bucket",
              "It is the part after the bucket name in its address, such as nbg1 for Nuremberg."),
       joinAs(step("A **Name/URL** of your own", I::name,
                   "Such as ombrel-vexa-photos, in lowercase letters, digits and hyphens. No other Hetzner "
                   "bucket may have it, in any location.",
                   {input(K::bucket)}, false),
              "The bucket your first device uses"),
       step("Leave **Visibility** private, then **Create & Buy now**", I::lock,
            "Public would let anyone read every file in the bucket, and shared links refuse a public bucket.",
            {}, false),
       step("**Security** › **S3 Credentials** › **Generate credentials**", I::key,
            "Any description will do, such as Ombrel. Copy both values before you close the window: Hetzner "
            "never shows the secret key again. The top box is the access key ID, the bottom one the secret.",
            {input(K::keys)}, true)}};
}

// All five steps appear on join, two through a join title and three through the flag. Their order
// matters to the user: the endpoint is filled in from the region picked before it, and the access
// key is limited to a bucket that must already exist.
StorageGuide idriveGuide() {
  return {
      kS3Intro,
      "Open IDrive e2",
      "https://www.idrive.com/s3-storage-e2/",
      "https://app.idrivee2.com/",
      {joinAs(step("**Regions**: pick one, then **Enable**", I::location,
                   "Frankfurt, Paris, Milan and Ireland are in the EU.", {input(K::region)}, false),
              "The region of the bucket"),
       step("Its endpoint, under **Enabled regions**", I::address,
            "The usual one for the region is filled in. If the Dashboard lists another, paste that.",
            {input(K::endpoint)}, true),
       joinAs(
           step("**Buckets** › **Create Bucket**, in that region", I::bucket,
                "A name of your own, such as ombrel-vexa-photos. Leave Object Locking and Versioning off: a "
                "locked file cannot be deleted from the app's trash, and versioning keeps old copies you pay "
                "for. Default Encryption makes no difference, the app encrypts before anything leaves the "
                "device.",
                {input(K::bucket)}, false),
           "The bucket your first device uses"),
       step("**Access Keys** › **Create Access Key**", I::key, "A name such as Ombrel, and the same region.",
            {}, true),
       step("**Read and write**, deleting allowed, this bucket only", I::paste,
            "The app deletes what you empty from its trash. With an expiry date the app stops reaching the "
            "bucket on that day. Then Create Access Key: Access Key ID and Secret Access Key go below.",
            {input(K::keys)}, true)}};
}

// Asks for the endpoint and not for a region, because the Backblaze preset lists no regions and
// has no template to build an endpoint from. The example host is passed in, so that the guide
// shows the one the preset holds. The bucket comes before the key, which is tied to it. On join
// only the sign-up step drops out.
StorageGuide backblazeGuide(const std::string& exampleEndpoint) {
  return {
      kS3Intro,
      "Open Backblaze",
      "https://www.backblaze.com/sign-up/cloud-storage",
      "https://secure.backblaze.com/user_signin.htm",
      {step("Sign up for **B2 Cloud Storage**", I::signIn,
            "No credit card needed. The account's region is set at sign-up and cannot be changed later: EU "
            "Central keeps the data in Amsterdam.",
            {}, false),
       joinAs(step("**Buckets** › **Create a Bucket**", I::bucket,
                   "A name of your own, such as ombrel-vexa-photos: 6 to 63 lowercase letters, digits and "
                   "hyphens. If another Backblaze account has it, the console says so. Keep it Private and "
                   "leave Object Lock off.",
                   {input(K::bucket)}, false),
              "The bucket your first device uses"),
       step("The bucket's **Endpoint**", I::address, "Under Buckets, such as " + exampleEndpoint + ".",
            {input(K::endpoint)}, true),
       step("**Application Keys** › **Add a New Application Key**", I::key,
            "Under B2 Cloud Storage. Not the master application key: Backblaze's S3 API does not take it.",
            {}, true),
       step(
           "Pick this bucket, tick **Allow List All Bucket Names**", I::paste,
           "Keep Read and Write. Leave the file name prefix and the duration empty, so the key does not "
           "expire. Backblaze shows the applicationKey only once: keyID is the access key ID, applicationKey "
           "the secret.",
           {input(K::keys)}, true)}};
}

// The first step's join title repeats its normal title word for word. It is still needed: without
// it shownDetail would keep the text for creating, with its remark on plans, and steps(true) would
// drop the step along with the user input.
StorageGuide mailboxGuide() {
  const std::string brand = "mailbox.org";
  return {
      kAppPasswordIntro,
      "Open " + brand,
      "https://mailbox.org/en/prices",
      "https://mailbox.org/",
      {joinAs(
           step("Sign in to " + brand, I::signIn,
                "Drive comes with every plan except Light. The user is your primary " + brand + " address.",
                {input(K::user)}, false),
           "Sign in to " + brand, "The user is your primary " + brand + " address."),
       step("**Address Book** › **My Contact Data**: your name", I::name,
            "First and last name exactly as they stand there, with a title such as Dr. if one is set. The "
            "address is built from it.",
            {field("name")}, true),
       step("**All settings** › **Security** › **Application passwords**", I::key, std::nullopt, {}, true),
       step("Add one for **WebDAV Client**, paste it here", I::paste,
            "With two-factor sign-in on, it is the only password WebDAV takes. Without, your normal password "
            "works too, but this one opens nothing besides WebDAV.",
            {input(K::password)}, true),
       folderStep()}};
}

// The steps that Nextcloud and Storage Share have in common, so a change here shows in both
// guides. They are all kept on join, where the user name and an app password are needed again. The
// list is returned by value, which gives each caller its own copies to move from.
std::vector<GuideStep> nextcloudAccountSteps() {
  return {
      step(
          "**Files** › **Files settings** › **WebDAV**", I::user,
          "It shows the address, such as https://cloud.example.com/remote.php/dav/files/anna/. The user name "
          "is the part after files/.",
          {field("user")}, true),
      step("Your avatar › **Personal settings** › **Security**", I::key,
           "App passwords are at the very bottom.", {}, true),
      step(
          "Create an app password named Ombrel", I::paste,
          "Copy it now. With two-factor sign-in on, Nextcloud refuses the login password from apps; without, "
          "the login password works too.",
          {input(K::password)}, true)};
}

StorageGuide nextcloudGuide() {
  // A Nextcloud can run on anyone's server, so there is no common sign-in page to open. The manual
  // stands in for both addresses.
  const std::string manual =
      "https://docs.nextcloud.com/server/latest/user_manual/en/files/access_webdav.html";
  // Begins with the server step alone. The shared steps are appended below, since a braced list
  // cannot take in the elements of another vector.
  StorageGuide guide{
      kAppPasswordIntro,
      "Open Nextcloud's manual",
      manual,
      manual,
      {step("Your Nextcloud, as you open it", I::address,
            "With its subfolder if it has one. The WebDAV address from Files settings, pasted here, "
            "fills in server and user name.",
            {field("server")}, true)}};
  // The temporary vector lives until the loop ends, so its steps can be moved out instead of
  // copied.
  for (GuideStep& s : nextcloudAccountSteps())
    guide.allSteps.push_back(std::move(s));
  guide.allSteps.push_back(folderStep());
  return guide;
}

// Differs from the Nextcloud guide in its link and its first step, whose field has the key
// instance and not server. The account steps and the folder step are the same, in the same order,
// which makes five steps in both flows.
StorageGuide storageShareGuide() {
  const std::string page = "https://www.hetzner.com/storage/storage-share/";
  StorageGuide guide{
      kAppPasswordIntro,
      "Open Hetzner Storage Share",
      page,
      page,
      {step("Sign in to your Storage Share", I::signIn,
            "A Storage Share is a Nextcloud. Sign in at its address, such as "
            "https://nx12345.your-storageshare.de, with your Storage Share user details. The WebDAV "
            "address from Files settings, pasted here, fills in both fields.",
            {field("instance")}, true)}};
  for (GuideStep& s : nextcloudAccountSteps())
    guide.allSteps.push_back(std::move(s));
  guide.allSteps.push_back(folderStep());
  return guide;
}

// The German menu names are quotes of what the user sees on the site, so they must stay as they
// are when the English text around them changes. No step drops out on join: three have the flag,
// and the folder step has its join title.
StorageGuide magentaGuide() {
  return {
      kAppPasswordIntro,
      "Open MagentaCLOUD",
      "https://cloud.telekom-dienste.de/",
      "https://magentacloud.de/",
      {step("Sign in with your Telekom login", I::signIn,
            "MagentaCLOUD's menus are in German; the steps quote them. The user is the email address of your "
            "Telekom login.",
            {input(K::user)}, true),
       step("Your avatar › **Einstellungen** › **Geräte und Sitzungen**", I::key,
            "The avatar is at the top right.", {}, true),
       step("A WebDAV password, below the devices", I::paste,
            "Create it below the list of connected devices and copy it with the copy button. Over WebDAV, "
            "MagentaCLOUD takes only such a password, never the Telekom one.",
            {input(K::password)}, true),
       folderStep()}};
}

// The step that turns on WebDAV is left out on join, as the first device could not have connected
// without it. The other three remain. The user is asked for by the field key user, and a
// sub-account's name fits there as well as the main one.
StorageGuide storageBoxGuide() {
  return {
      kPasswordIntro,
      "Open the Hetzner Console",
      "https://www.hetzner.com/storage/storage-box/",
      "https://console.hetzner.com/",
      {step("Open your Storage Box in the console", I::signIn,
            "Its user looks like u123456. For a login that reaches only one folder, use a sub-account "
            "instead: "
            "it sees only its own directory, and its user looks like u123456-sub1.",
            {field("user")}, true),
       step("Turn on **WebDAV support** and **External Reachability**", I::settings,
            "Both are under Change settings, and the overview says whether WebDAV is on. Without External "
            "Reachability only Hetzner's own network gets in. WebDAV can take a few minutes to answer after "
            "that.",
            {}, false),
       step("The password of the Storage Box", I::key,
            "Not the one of your Hetzner account. It is set when the box is made and the console cannot show "
            "it again; if it is gone, choose Reset Password.",
            {input(K::password)}, true),
       folderStep()}};
}

// Joining leaves two of the four steps, the login and the folder, because the package and the
// WebDAV switch are settled once for the account. User name and password share a step, since its
// detail explains both, including the form password:123456 with a current code at the end.
StorageGuide hiDriveGuide() {
  return {
      kPasswordIntro,
      "Open HiDrive",
      "https://www.strato.de/cloud-speicher/",
      "https://hidrive.strato.com/",
      {step("Private plans need the protocol package", I::settings,
            "It is 5 euros a month, booked in the STRATO customer login. Business Essential and Standard "
            "include it.",
            {}, false),
       step("In **Kontenverwaltung**, switch on WebDAV", I::settings, "The account management of HiDrive.",
            {}, false),
       step(
           "Your HiDrive user name and password", I::signIn,
           "The user name in lowercase. With two-factor sign-in on, HiDrive wants the current code after the "
           "password, as password:123456, and that stops working after 60 minutes without use. For "
           "connections like this one STRATO advises a user with two-factor off.",
           {field("user"), input(K::password)}, true),
       folderStep()}};
}

// One guide for two mail portals whose menus read the same, GMX and WEB.DE. The brand is worked
// into the link title, the step texts and the email address, so wording that fits just one of them
// does not belong here.
StorageGuide mailPortalGuide(const std::string& brand, std::string cloudPage, std::string homePage) {
  // The cloud page becomes signUpUrl and the home page signInUrl. The two parameters have the same
  // type, so a call with them swapped would still compile.
  return {kAppPasswordIntro,
          "Open " + brand,
          std::move(cloudPage),
          std::move(homePage),
          {step("Sign in to " + brand + " in the browser", I::signIn,
                brand + "'s menus are in German; the steps quote them. The user is your full " + brand +
                    " email address.",
                {input(K::user)}, true),
           step("Your initials › **Account verwalten** › **Login & Sicherheit**", I::settings,
                "The initials are in the top bar.", {}, true),
           step("**App-Passwörter (für externe Apps)** › **Neues App-Passwort erstellen**", I::key,
                std::nullopt, {}, true),
           step("Name it Ombrel, then **Weiter**", I::paste,
                brand + " shows the password only once: copy it now. Your mail password does not work here.",
                {input(K::password)}, true),
           folderStep()}};
}

// The middle step has no input: it only leads to the page where the password is made. It is kept
// on join all the same, because the step after it makes no sense without the way there. All four
// steps show in both flows.
StorageGuide koofrGuide() {
  return {
      kAppPasswordIntro,
      "Open Koofr",
      "https://koofr.eu/",
      "https://app.koofr.net/",
      {step("Sign in to the Koofr web app", I::signIn, "The user is the email address of your Koofr account.",
            {input(K::user)}, true),
       step("Profile picture › **Preferences** › **Password**", I::key,
            "The profile picture is at the top right. App passwords are further down.", {}, true),
       step("Under **App passwords**, **Generate** one named Ombrel", I::paste,
            "The name goes into Generate new password. Koofr does not show the password again: copy it now. "
            "After wrong passwords Koofr blocks the login for an hour.",
            {input(K::password)}, true),
       folderStep()}};
}

// The region is asked for again on join, as an account's data sits in one region and the other
// refuses the login. The join title of the first step takes away the offer to sign up. The remark
// on the Crypto Folder reaches only a device that creates, because folderStep sets no join detail.
StorageGuide pCloudGuide() {
  const std::string home = "https://www.pcloud.com/";
  return {
      kPasswordIntro,
      "Open pCloud",
      home,
      home,
      {joinAs(step("Sign up or sign in to pCloud", I::signIn,
                   "WebDAV needs no setting and works on every plan, free included. The user is the email "
                   "address of your account.",
                   {input(K::user)}, false),
              "Sign in to pCloud", "The user is the email address of your account."),
       step("Where your account keeps its data", I::location, "The other region refuses the login.",
            {field("region")}, true),
       step(
           "Your pCloud password, no app password", I::key,
           "Also with two-factor sign-in on. Then pCloud sends an email on the first connection, \"New login "
           "attempt. Is this you?\": click Yes, it's me in it and test again.",
           {input(K::password)}, true),
       folderStep(
           "The Crypto Folder is out of reach over WebDAV. The app encrypts everything before it leaves "
           "the device anyway.")}};
}

// Server and user name are separate steps, yet a pasted WebDAV address fills in both, so the
// address step has to come first to save typing the name. All five steps are shown on join.
StorageGuide ownCloudGuide() {
  const std::string manual = "https://doc.owncloud.com/server/next/user_manual/files/access_webdav.html";
  return {
      kAppPasswordIntro,
      "Open ownCloud's manual",
      manual,
      manual,
      {step(
           "Your ownCloud, as you open it", I::address,
           "With its subfolder, such as https://example.com/owncloud. The WebDAV address is the server, then "
           "/remote.php/dav/files/ and your user name; pasted here, it fills in both.",
           {field("server")}, true),
       step("The user name you sign in with", I::user, std::nullopt, {field("user")}, true),
       step("Personal settings › **Security** › **App Passwords / Tokens**", I::key, std::nullopt, {}, true),
       step("**Create new app passcode**, named Ombrel", I::paste,
            "Copy it now. Your login password works only without two-factor sign-in.", {input(K::password)},
            true),
       folderStep()}};
}

// Does without folderStep, because the folder lies in a library that the user must make by hand.
// Both are asked for in one step with the `kept` flag and no join title, so its text is the same
// in both flows. Only the admin's step drops out on join.
StorageGuide seafileGuide() {
  const std::string manual = "https://manual.seafile.com/extension/webdav/";
  return {
      kPasswordIntro,
      "Open Seafile's manual",
      manual,
      manual,
      {step("The admin switches on SeafDAV", I::settings,
            "Seafile's WebDAV is off until then. It goes on in seafdav.conf, with enabled = true under "
            "[WEBDAV], "
            "and a restart of Seafile.",
            {}, false),
       step("Your Seafile, as you open it", I::address, "With :8080 where no web server sits in front of it.",
            {field("server")}, true),
       step("A library for Ombrel, and a folder in it", I::folder,
            "Make the library in Seafile; the app cannot. The folder inside it the app makes.",
            {field("library"), field("folder")}, true),
       step("Your email address and password", I::signIn,
            "With two-factor sign-in on, WebDAV needs a WebDAV password of its own, set in your profile, and "
            "only where the admin allows those.",
            {input(K::user), input(K::password)}, true)}};
}

// As with Seafile, the app makes only the inner folder and the share around it has to exist, so
// one step asks for both in place of folderStep. Installing the package and enabling HTTPS drop
// out on join, which leaves address, folders and login.
StorageGuide synologyGuide() {
  const std::string tutorial =
      "https://kb.synology.com/en-global/DSM/tutorial/How_to_access_files_on_Synology_NAS_with_WebDAV";
  return {
      kPasswordIntro,
      "Open Synology's guide",
      tutorial,
      tutorial,
      {step("In DSM, **Package Center** › **WebDAV Server**", I::settings, "Install it, as an administrator.",
            {}, false),
       step("**WebDAV Server** › **Settings** › **Enable HTTPS**", I::settings,
            "Under HTTP/HTTPS, then Apply. HTTPS answers on port 5006.", {}, false),
       step(
           "The NAS's address, with :5006", I::address,
           "Its DDNS name or IP. From outside your network it needs a DDNS name such as anna.synology.me and "
           "port 5006 forwarded on the router; QuickConnect addresses do not work. The certificate has to be "
           "for that name: the app does not accept a self-signed one.",
           {field("server")}, true),
       step("A shared folder, and a folder for Ombrel", I::folder,
            "The shared folder has to exist. The folder inside it the app makes.",
            {field("share"), field("folder")}, true),
       step(
           "A DSM user allowed **WebDAV Server**", I::signIn,
           "In Control Panel, User & Group: WebDAV Server allowed on the Applications tab, read and write on "
           "the shared folder on the Permissions tab. WebDAV signs in without the second factor.",
           {input(K::user), input(K::password)}, true)}};
}

// The one table behind both lookup functions. It has no entry for otherS3, dropbox, oneDrive and
// webdav, so looking those up gives null.
const std::map<StorageOptionId, StorageGuide>& guides() {
  // Built on the first call and not at program start: the builders read string constants here and
  // the option table in another source file, and C++ does not fix the order in which two files set
  // up such globals. For the same reason, no global's initializer elsewhere should call this. The
  // language makes sure that the build runs once, even with several threads.
  static const std::map<StorageOptionId, StorageGuide> all = [] {
    std::map<StorageOptionId, StorageGuide> g;
    // emplace leaves an existing entry alone, so a second guide under the same id would be dropped
    // without a sign.
    g.emplace(StorageOptionId::hetzner, hetznerGuide());
    g.emplace(StorageOptionId::idriveE2, idriveGuide());
    // Neither pointer is checked, so the option table must keep its Backblaze entry, and that
    // entry its preset.
    const S3Preset* backblaze = storageOptionById(StorageOptionId::backblazeB2)->s3Preset;
    g.emplace(StorageOptionId::backblazeB2, backblazeGuide(backblaze->endpointHint.value_or("")));
    g.emplace(StorageOptionId::mailboxOrg, mailboxGuide());
    g.emplace(StorageOptionId::nextcloud, nextcloudGuide());
    g.emplace(StorageOptionId::hetznerStorageShare, storageShareGuide());
    g.emplace(StorageOptionId::magentaCloud, magentaGuide());
    g.emplace(StorageOptionId::hetznerStorageBox, storageBoxGuide());
    g.emplace(StorageOptionId::stratoHiDrive, hiDriveGuide());
    g.emplace(StorageOptionId::gmx,
              mailPortalGuide("GMX", "https://www.gmx.net/cloud/", "https://www.gmx.net/"));
    g.emplace(StorageOptionId::webDe,
              mailPortalGuide("WEB.DE", "https://web.de/online-speicher/", "https://web.de/"));
    g.emplace(StorageOptionId::koofr, koofrGuide());
    g.emplace(StorageOptionId::pCloud, pCloudGuide());
    g.emplace(StorageOptionId::ownCloud, ownCloudGuide());
    g.emplace(StorageOptionId::seafile, seafileGuide());
    g.emplace(StorageOptionId::synology, synologyGuide());
    return g;
  }();
  return all;
}

}  // namespace

// The pointers lead into allSteps, so they hold as long as the guide exists and its list is not
// changed. For guides from the static table that is the rest of the program. The steps keep their
// order.
std::vector<const GuideStep*> StorageGuide::steps(bool join) const {
  std::vector<const GuideStep*> shown;
  for (const GuideStep& s : allSteps) {
    // When creating, the first test lets every step through. On join a step needs the flag or a
    // join title: for Backblaze the sign-up step has neither, so four of five steps remain.
    if (!join || s.keepOnJoin || s.joinTitle) shown.push_back(&s);
  }
  return shown;
}

// The result points into the static table. Callers must not delete it, and may keep it.
const StorageGuide* storageGuideFor(StorageOptionId id) {
  auto found = guides().find(id);
  return found == guides().end() ? nullptr : &found->second;
}

// Goes from slug to id to guide. The slugs of the S3 options, such as backblaze-b2, are not in the
// map either and give null; their guides are reached by id.
const StorageGuide* webDavGuideFor(std::string_view slug) {
  // The keys are views of string literals, which last as long as the program. A key made from a
  // temporary string would dangle. A new WebDAV guide needs a line here and one in guides().
  static const std::map<std::string_view, StorageOptionId> bySlug = {
      {"mailbox-org", StorageOptionId::mailboxOrg},
      {"nextcloud", StorageOptionId::nextcloud},
      {"hetzner-storage-share", StorageOptionId::hetznerStorageShare},
      {"magentacloud", StorageOptionId::magentaCloud},
      {"hetzner-storage-box", StorageOptionId::hetznerStorageBox},
      {"strato-hidrive", StorageOptionId::stratoHiDrive},
      {"gmx", StorageOptionId::gmx},
      {"web-de", StorageOptionId::webDe},
      {"koofr", StorageOptionId::koofr},
      {"pcloud", StorageOptionId::pCloud},
      {"owncloud", StorageOptionId::ownCloud},
      {"seafile", StorageOptionId::seafile},
      {"synology", StorageOptionId::synology}};
  auto found = bySlug.find(slug);
  return found == bySlug.end() ? nullptr : storageGuideFor(found->second);
}

// Splits first at the "**" marks and then, outside labels only, at the menu arrows. "**Files** ›
// **WebDAV**" becomes the label Files, a space, a separator, a space and the label WebDAV. The
// spaces around an arrow stay as text parts of their own.
std::vector<TitlePart> titleParts(const std::string& title) {
  std::vector<TitlePart> parts;
  const std::string separator = "›";
  auto addText = [&parts, &separator](const std::string& text) {
    size_t from = 0;
    // The loop ends through the break below. Text that ends with an arrow leaves `from` equal to
    // the size, which find and substr both accept, and the empty rest is then skipped.
    while (from <= text.size()) {
      const size_t at = text.find(separator, from);
      const std::string piece = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
      if (!piece.empty()) parts.push_back({TitlePart::Kind::text, piece});
      if (at == std::string::npos) break;
      parts.push_back({TitlePart::Kind::separator, separator});
      // The arrow is one character but several bytes in UTF-8, so the step is its size in bytes. A
      // step of one would leave broken bytes at the start of the next piece.
      from = at + separator.size();
    }
  };
  size_t from = 0;
  // Says whether the piece being read lies between two marks. It starts false, so a title that
  // opens with "**" first gives an empty text piece, which addText drops.
  bool label = false;
  while (true) {
    const size_t at = title.find("**", from);
    const std::string piece = title.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (label) {
      // Taken whole: an arrow inside a label is not split off, and an empty label still gives a
      // part, unlike empty text.
      parts.push_back({TitlePart::Kind::label, piece});
    } else {
      addText(piece);
    }
    // Checked after the piece is stored, so that the rest behind the last mark is not lost. If a
    // closing mark is absent, that rest becomes a label.
    if (at == std::string::npos) break;
    label = !label;
    from = at + 2;
  }
  return parts;
}

}  // namespace ombrel
